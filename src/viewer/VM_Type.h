#pragma once
// The viewer's shared enumerations. Members count from 0 in the order given; several are
// stored in the registry by their ordinal, so the order is part of the settings format.
#include <type_traits>

namespace viewer {

enum TMainFormSelect : int { mfsNor, mfsFull, mfsNoForm };
enum TSelectStatus : int { ssNorView, ssFullView, ssNoForm };
enum TDrawType : int { dtDrag, dtDrag2, dtRect, dtstretch, dtDefault };
enum TImagePreAndNext : int { ipnPre, ipnNext, ipnStart, ipnEnd };
enum TTransOption : int {
  toRotate90,
  toRotate180,
  toRotate270,
  toFlipHorz,
  toFlipVert,
  toReset,
  toOpen,
  toSave,
  toTempImage,  // load modes of OpenImage
};
enum TSetScaleType : int { sstBigSize, sstNorSize, sstWidth, sstHeight, sstOrijinal, sstNowSize, sstResize };
enum TGifViewType : int { gvtPriview, gvtView };
enum TResampleType : int { rptAlpha, rptCustom };
enum TStatusBarType : int { sbtNorInfo, sbtRgbInfo };
enum TFolderSearchType : int { fstInit, fstOpen };
enum TSavePathRadioType : int { sprOriginal, sprLowOriginal, sprUserSelect };
enum TSubFormType : int { sftTrans, sftSize, sftFormat, sftFileMove, sftRotate, sftOption, sftCut };
enum TMsgOption : int { moOK, moOkcancel, moYesnocancel, moYesno };
enum TImageTransType : int {
  ittRGBAdjustring,
  ittHSBAdjustring,
  ittGamma,
  ittBrightness,
  ittContrast,
  ittNoise,
  ittpixelization,
  ittPosterize,
  ittSaturation,
  ittSharpen,
  ittBboshasi,
};
enum TWinBackType : int { wbtCenter, wbtTile, wbtResize, wbtReset };
enum TBtnSteate : int { bsSetImage, bsSetFolder, bsSetSelect, bsSetUndoRedo };
enum TCutAndCopyMode : int { ccmCut, ccmCopy, ccmPaste };
enum TViewStyleType : int { vstIcon, vstSmallIcon, vstList, vstReport, vstPreView };
enum TCutType : int { ctRectCut, ctFullCut };
enum TViewRectType : int { vrtWidth, vrtHeight };
enum TShellListBackColor : int { slbcWhite, slbcBlack, slbcGray, slbcCustom };
enum TView_OpType : int { voBigSize, voFullSize };
enum TShellListSortType : int { slstName, slstSize, slstVariety, slstDate };
enum TEtcCheckType : int { ectImage, ectNewImage };
enum TToolBarSpeedType : int { tstFast, tstSlow };
enum TUndoRedo : int { urUndo, urRedo };

// The last member of each enumeration, for range checks.
template <class E>
struct TEnumLast;
#define VM_ENUM_LAST(E, last)        \
  template <>                        \
  struct TEnumLast<E> {              \
    static constexpr E value = last; \
  }
VM_ENUM_LAST(TMainFormSelect, mfsNoForm);
VM_ENUM_LAST(TSelectStatus, ssNoForm);
VM_ENUM_LAST(TDrawType, dtDefault);
VM_ENUM_LAST(TImagePreAndNext, ipnEnd);
VM_ENUM_LAST(TTransOption, toTempImage);
VM_ENUM_LAST(TSetScaleType, sstResize);
VM_ENUM_LAST(TGifViewType, gvtView);
VM_ENUM_LAST(TResampleType, rptCustom);
VM_ENUM_LAST(TStatusBarType, sbtRgbInfo);
VM_ENUM_LAST(TFolderSearchType, fstOpen);
VM_ENUM_LAST(TSavePathRadioType, sprUserSelect);
VM_ENUM_LAST(TSubFormType, sftCut);
VM_ENUM_LAST(TMsgOption, moYesno);
VM_ENUM_LAST(TImageTransType, ittBboshasi);
VM_ENUM_LAST(TWinBackType, wbtReset);
VM_ENUM_LAST(TBtnSteate, bsSetUndoRedo);
VM_ENUM_LAST(TCutAndCopyMode, ccmPaste);
VM_ENUM_LAST(TViewStyleType, vstPreView);
VM_ENUM_LAST(TCutType, ctFullCut);
VM_ENUM_LAST(TViewRectType, vrtHeight);
VM_ENUM_LAST(TShellListBackColor, slbcCustom);
VM_ENUM_LAST(TView_OpType, voFullSize);
VM_ENUM_LAST(TShellListSortType, slstDate);
VM_ENUM_LAST(TEtcCheckType, ectNewImage);
VM_ENUM_LAST(TToolBarSpeedType, tstSlow);
VM_ENUM_LAST(TUndoRedo, urRedo);
#undef VM_ENUM_LAST

template <class E>
inline constexpr int EnumCount = static_cast<int>(TEnumLast<E>::value) + 1;

// Takes a stored ordinal only when it names a member: true and out set, else false and out
// left as it was (a stored "viewingstyle" of 7 changes nothing).
template <class E>
constexpr bool EnumFromOrdinal(int ordinal, E& out) {
  static_assert(std::is_enum_v<E>);
  if (ordinal < 0 || ordinal >= EnumCount<E>) return false;
  out = static_cast<E>(ordinal);
  return true;
}

// The ordinals stored in the registry ("viewingstyle", "bgcolor_seluser", "startViewing",
// "shelllistsortstyle", "lastsortstyle"); changing them breaks stored settings.
static_assert(sstBigSize == 0 && sstNorSize == 1 && sstWidth == 2 && sstHeight == 3 && sstOrijinal == 4 &&
              EnumCount<TSetScaleType> == 7);
static_assert(slbcWhite == 0 && slbcBlack == 1 && slbcGray == 2 && slbcCustom == 3 &&
              EnumCount<TShellListBackColor> == 4);
static_assert(voBigSize == 0 && voFullSize == 1 && EnumCount<TView_OpType> == 2);
static_assert(slstName == 0 && slstSize == 1 && slstVariety == 2 && slstDate == 3 &&
              EnumCount<TShellListSortType> == 4);
// The list styles are stored by a code of their own; the members it names must stay.
static_assert(vstIcon == 0 && vstSmallIcon == 1 && vstList == 2 && vstReport == 3 && vstPreView == 4);
// Counts that other tables (menus, recorded adjustments) are sized by.
static_assert(EnumCount<TMainFormSelect> == 3 && EnumCount<TSelectStatus> == 3 && EnumCount<TDrawType> == 5 &&
              EnumCount<TImagePreAndNext> == 4 && EnumCount<TTransOption> == 9 &&
              EnumCount<TSubFormType> == 7 && EnumCount<TMsgOption> == 4 &&
              EnumCount<TImageTransType> == 11 && EnumCount<TWinBackType> == 4 &&
              EnumCount<TBtnSteate> == 4 && EnumCount<TCutAndCopyMode> == 3 &&
              EnumCount<TViewStyleType> == 5 && EnumCount<TSavePathRadioType> == 3 &&
              EnumCount<TEtcCheckType> == 2 && EnumCount<TUndoRedo> == 2);

}  // namespace viewer
