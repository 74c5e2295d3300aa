#pragma once
// TVM_DM: the viewer's controller. Created first and alive for the whole run; it owns the
// menus and hidden shortcut items through which every command arrives, the open and save
// dialogs, the timers, the print report and the settings, and carries out the commands.
//
// Other windows reach it through the global VM_DM: its menu items by name (Item("N157")),
// its public routines, its settings fields (read directly: a read has no side effect) and their
// setters (Set<Property>, which write the registry at once and apply the setting).
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "VM_FileDialog.h"
#include "VM_FileOps.h"
#include "VM_Type.h"
#include "VM_Views.h"
#include "VclTimer.h"
#include "report/Report.h"
#include "rtl/Color.h"
#include "win/Registry.h"

class QAction;
class QCursor;
class QMenu;
class QTreeWidget;
class QWidget;

namespace gr32 {
class TBitmap32;
}
namespace vcl {
class TBitmap;
}
namespace imaging {
class TGifAnimImage;
}
namespace effects {
class TEffects;
}

namespace viewer {

class TPictureCompletion;
class TJpegShow;

class TTNewImageList;
class TNewImageItem;
class TProgressBar;
class TGifAnimator;
class TGifThread;
namespace batch {
class TBatchRun;
}

class TVM_DM;
extern TVM_DM* VM_DM;

// Main-window bounds as stored in the settings.
struct TSetFormInfo {
  int Left = 0;
  int top = 0;
  int width = 0;
  int Height = 0;
};

// The settings key and the shell context-menu handler key (both in HKEY_CURRENT_USER).
inline const QString kVemmixKey = QStringLiteral("Software\\Vemmix\\");
inline const QString kContextMenuKey =
    QStringLiteral("Software\\Classes\\*\\shellex\\ContextMenuHandlers\\VM_View\\");
inline const QString kContextMenuClsid = QStringLiteral("{C155F609-09DB-45BC-A2EA-E6E117A3CF6E}");

// The resamplers of Resample1.
enum TStretchFilter : int { sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell };

// Families of menu items whose check marks follow one setting (an item's Tag is the value).
enum TMenuFamily : int {
  mfNone,
  mfListStyle,
  mfSortKey,
  mfSortDirection,
  mfFitMode,
  mfLanguage1,
  mfLanguage2
};

class TVM_DM : public QObject {
  Q_OBJECT
public:
  using TItemHandler = void (TVM_DM::*)(QAction* Sender);

  // DataModuleCreate: reads the settings, builds the menus, translates them.
  explicit TVM_DM(QObject* owner = nullptr);
  // DataModuleDestroy.
  ~TVM_DM() override;

  // ---------------------------------------------------------------- components
  // The menus (owned by the controller). A main menu's submenus are the menu bar's menus.
  QMenu* VM_MainMenu1 = nullptr;       // browser
  QMenu* VM_MainMenu2 = nullptr;       // image view
  QMenu* ShortCutPopupMenu = nullptr;  // image view, control bar, path strip; hidden shortcut host
  QMenu* ViewOpPopupMenu = nullptr;    // fit modes (drop-down of the view tool bar)
  QMenu* FileListOpoupMenu = nullptr;  // list styles (drop-down of the browser tool bar)
  QMenu* Shell_PopupMenu = nullptr;    // browser list background
  QMenu* FileSel_PopupMenu = nullptr;  // browser list items
  QMenu* Main_ShortPopup = nullptr;    // main window's hidden shortcuts

  // A menu item or submenu by its name; FindItem gives nullptr, Item raises for an unknown name.
  QAction* FindItem(const QString& name) const;
  QAction* Item(const QString& name) const;
  QMenu* FindMenu(const QString& name) const;
  // Every item of every menu (submenus' own items included), in menu order.
  QList<QAction*> Items() const;
  // The item's handler name ("N23Click"), "" for none.
  static QString HandlerName(const QAction* item);

  TFileDialog ImageSave_Dialog{TFileDialog::dkSave, QStringLiteral("ImageSave_Dialog")};
  TFileDialog ImageOpen_Dialog{TFileDialog::dkOpen, QStringLiteral("ImageOpen_Dialog")};
  TTimer* Caption_Timer = nullptr;              // 5000 ms, off: hides the path strip
  TTimer* AutoViewing_Timer = nullptr;          // 3000 ms, off: slideshow tick
  platform::TReport frxReport1;                 // one A4 page with the picture "Picture1"; its PDF export
  std::unique_ptr<effects::TEffects> Effects1;  // the adjustments of BitmapTran
  // ColorDialog1: the custom colours (sixteen white) are set on the colour dialog at creation.

  // Runs before an item's handler; answering true skips the handler (tests trace commands).
  std::function<bool(QAction* item, const QString& handler)> OnCommand;

  // ---------------------------------------------------------------- fields
  TMainFormSelect FMainFormState = mfsNor;
  bool FSelectAll_Bool = false;
  // The last file pre-loaded for the tool dialogs (source of toReset); emptied by every open.
  std::unique_ptr<gr32::TBitmap32> FOpenImage_Temp;
  QString FOrijinal_FilePath;
  QString FNew_FilePath;
  // The GIF on show (its Image) and the thread that paces its animation (none when stopped).
  std::unique_ptr<TGifAnimator> FAnimator;
  std::unique_ptr<TGifThread> FGifThread;
  TGifViewType FGifViewType = gvtPriview;
  bool FImageEmptyBool = false;
  // The tool dialogs' result and source lists; the image view's undo and redo stacks.
  std::unique_ptr<TTNewImageList> FSubImgList;
  std::unique_ptr<TTNewImageList> FSubOrijinalImgList;
  std::unique_ptr<TTNewImageList> FUndoImgList;
  std::unique_ptr<TTNewImageList> FRedoImgList;
  bool FUndoBasePending = false;
  bool FImageOpening = false;
  QStringList FDelAuto_List;
  bool FSelImage = false;
  int FBitmap_Width = 0;
  int FBitmap_Height = 0;
  // The files recorded by the last cut or copy, until the next paste.
  TCutCopyList FCutAndCopy;
  int FFileListOpoupMenu_Tag = 0;
  int FFViewOpPopupMenu_Tag = 0;
  int FLsFileListSelectIndex = -1;

  // Settings (see the setters below).
  bool FFormMaxImiz = false;
  TSetScaleType FImage_Viewing_Op = sstBigSize;
  TViewStyleType FFileListView_Op = vstIcon;
  bool FToolBar_Check_Op = false;
  bool FToolbar_Visible_Op = false;
  bool FTopToolbarDisable_Op = false;
  TView_OpType FInitView_Op = voBigSize;
  bool FOnlyImage_Op = false;
  bool FHideFIle_Op = false;
  bool FDelAuto_Op = false;
  bool FShellListDbClick_Op = false;
  int FModiImageFolder_Op = 0;
  bool FConTextMenu_Op = false;
  bool FalwaysTop_Op = false;
  bool FFullSizeFilename_Op = false;
  int FAutoViewingSecond_Op = 0;  // milliseconds
  int FAutoViewingSecond_Op1 = 0;
  int FAutoViewingSecond_Op2 = 0;
  int FAutoViewingSecond_Op3 = 0;
  rtl::TColor FBGcolor_Op = 0;
  TShellListBackColor FBGcolorUser_Op = slbcWhite;
  rtl::TColor FBGColorUser_Color_Op = 0;
  rtl::TColor FTextColor_Op = 0;
  TViewStyleType FLastViewStyle_Op = vstIcon;
  bool FLastViewStyleBool_Op = false;
  TShellListSortType FSortStyle_Op = slstName;
  TShellListSortType FLastSortStyle_Op = slstName;
  bool FLastSortStyleBool_Op = false;
  int FSortSequence_Op = 0;
  int FLastSortSequence_Op = 0;
  bool FLastSortSequenceBool_Op = false;
  QString FLinkFile_Op;

  bool FTackBool = false;
  QStringList FSelIconFilePathList;
  // fshellbrowser: comes with the shell layer.
  QString FFolderSearch_StartPath;
  TSetFormInfo FMainFormInfo;
  bool FAuto_Viewing = false;
  bool FSel_clip_Bool = false;
  QStringList FLangList;

  QString getFilePath() const { return FOrijinal_FilePath; }

  // ---------------------------------------------------------------- translation
  // The translation of a text of the domain "vemmix"; the text itself when there is none.
  static QString _T(const QString& id);
  static QString _TEXT(const QString& singular, const QString& plural, int n);
  // Translates a window or the controller (its menus) and everything it owns / again after a
  // language change. Menu items keep their key texts.
  void TranslateComponent(QObject* component);
  void RetranslateComponent(QObject* component);
  static void GetListOfLanguages(QStringList& list);
  void ChangeLanguage(const QString& code);
  // The language in use ("ko-KR", "en-US", ...); setting it switches and stores the asked code.
  QString Language() const;
  void SetLanguage(const QString& code);

  // ---------------------------------------------------------------- services
  // (VM_DM_Services.cpp) The application's message box: AMsg in a box captioned with the
  // application title, over the active window. True for OK (moOK: always), OK, Yes, Yes.
  // AFilePath is not shown.
  bool MsgBox(const QString& AMsg, const QString& AFilePath, TMsgOption AMsgOption);
  // Answers in place of the box when set (tests): gets the text and the buttons.
  std::function<bool(const QString& AMsg, TMsgOption AMsgOption)> OnMsgBox;
  // Shows (true) or hides (false) the mouse cursor over the whole program; once is enough.
  static void MouseCursor(bool Atype);
  static bool MouseCursorShown();
  // sbtNorInfo: panel 0 the file name, panel 1 the image size (FBitmap_Width x FBitmap_Height).
  // sbtRgbInfo: the colour of the image view's pixel at AMoustPt (bitmap coordinates) in
  // panel 5 and the colour panel; outside the picture nothing changes.
  void SetStatusBarInfo(TStatusBarType Atype, const QString& AFileName, QPoint AMoustPt = {});
  void SetStatusBarRgb(const gr32::TBitmap32& ABitmap, QPoint AMoustPt);
  void SetStatusBarWidthHeight(int width, int height);
  // The print preview of the picture on show (the browser's preview for mfsNor, the image
  // view's picture otherwise); nothing without a selected image.
  void ImagePrint(TMainFormSelect Atype);
  void PrintBitmap(const gr32::TBitmap32& ABitmap);
  // A window's shape: a rectangle with rounded corners (11 by 11) or a plain one.
  static void MakeRoundForm(int AWidth, int AHeight, QWidget* AHandle, bool AMake);
  // Shows or hides the floating control bar by the "toolbar" setting.
  void Set_MenuBar();
  // Screen cursors 1 and 2: the open and the closed hand ("CUR_HAND1", "CUR_HAND2").
  static void LoadHandCursors();
  static QCursor ScreenCursor(int AIndex);
  // The colour dialog, topmost while it is shown; true (and AColor set) when confirmed.
  bool ColorDialog1Execute(rtl::TColor& AColor, QWidget* AParent);
  // Answers in place of the colour dialog when set (tests).
  std::function<bool(rtl::TColor& AColor)> OnColorDialog;
  // Clipboard: a picture at its own size onto it; the clipboard's picture into ABitmap
  // (false, ABitmap unchanged, when it holds none).
  static void CopyBitmapToClipboard(const gr32::TBitmap32& ABitmap);
  static bool PasteClipboardBitmap(gr32::TBitmap32& ABitmap);

  // ---------------------------------------------------------------- settings
  // Registry primitives: each opens its own registry object. Missing keys and values read
  // as 0, False and "". A value of another type is reported by the error box and reads as
  // missing. An empty value name is the key's default value.
  static int SetRegIntRead(win::HKEY ARootKet, const QString& ARegPath, const QString& AKeyName);
  static bool SetRegBooleanRead(win::HKEY ARootKet, const QString& ARegPath, const QString& AKeyName);
  static QString SetRegStrRead(win::HKEY ARootKet, const QString& ARegPath, const QString& AKeyName);
  static void SetRegIntWrite(win::HKEY ARootKet, const QString& AOpenKey, const QString& AKeyName, int Aint);
  static void SetRegBooleanWirte(win::HKEY ARootKet, const QString& AOpenKey, const QString& AKeyName,
                                 bool ABoolean);
  static void SetRegStrWrite(win::HKEY ARootKet, const QString& AOpenKey, const QString& AKeyName,
                             const QString& AStr);

  // Writes every default (the options dialog's reset), then reads them back.
  void RegInit();
  // Reads the settings into the fields; applies nothing on screen.
  void RegInit_Apply();

  // List-style registry code: vstPreView 0, vstIcon 1, vstSmallIcon 2, vstReport 3 (vstList: -1).
  static int ViewStyleCode(TViewStyleType style);
  static bool ViewStyleFromCode(int code, TViewStyleType& style);

  // Setters: store the field, write the value at once, then apply.
  bool FormMaxImize() const { return FFormMaxImiz; }
  void SetFormMaxImize(bool v);
  TSetScaleType Image_Viewing_Op() const { return FImage_Viewing_Op; }
  void SetImage_Viewing_Op(TSetScaleType v);
  TViewStyleType FileListView_Op() const { return FFileListView_Op; }
  void SetFileListView_Op(TViewStyleType v);
  bool ToolBar_Check_Op() const { return FToolBar_Check_Op; }
  void SetToolBar_Check_Op(bool v);
  bool Toolbar_Visible_Op() const { return FToolbar_Visible_Op; }
  void SetToolbar_Visible_Op(bool v);
  bool TopToolbarDisable_Op() const { return FTopToolbarDisable_Op; }
  void SetTopToolbarDisable_Op(bool v);
  TView_OpType InitView_Op() const { return FInitView_Op; }
  void SetInitView_Op(TView_OpType v);
  bool OnlyImage_Op() const { return FOnlyImage_Op; }
  void SetOnlyImage_Op(bool v);
  bool HideFIle_Op() const { return FHideFIle_Op; }
  void SetHideFIle_Op(bool v);
  bool DelAuto_Op() const { return FDelAuto_Op; }
  void SetDelAuto_Op(bool v);
  bool ShellListDBClick_Op() const { return FShellListDbClick_Op; }
  void SetShellListDBClick_Op(bool v);
  int ModiImageFolder_Op() const { return FModiImageFolder_Op; }
  void SetModiImageFolder_Op(int v);
  bool ConTextMenu_Op() const { return FConTextMenu_Op; }
  void SetConTextMenu_Op(bool v);
  bool alwaysTop_Op() const { return FalwaysTop_Op; }
  void SetalwaysTop_Op(bool v);
  bool FullSizeFilename_Op() const { return FFullSizeFilename_Op; }
  void SetFullSizeFilename_Op(bool v);
  // Read in milliseconds; the first setter takes seconds (the options dialog's unit).
  int AutoViewingSecond_Op() const { return FAutoViewingSecond_Op; }
  void SetAutoViewingSecond_Op(int seconds);
  int AutoViewingSecond_Op1() const { return FAutoViewingSecond_Op1; }
  void SetAutoViewingSecond_Op1(int ms);
  int AutoViewingSecond_Op2() const { return FAutoViewingSecond_Op2; }
  void SetAutoViewingSecond_Op2(int ms);
  int AutoViewingSecond_Op3() const { return FAutoViewingSecond_Op3; }
  void SetAutoViewingSecond_Op3(int ms);
  rtl::TColor BGcolor_Op() const { return FBGcolor_Op; }
  void SetBGcolor_Op(rtl::TColor v);
  TShellListBackColor BGcolorUser_Op() const { return FBGcolorUser_Op; }
  void SetBGcolorUser_Op(TShellListBackColor v);
  rtl::TColor BGcolorUser_Color_Op() const { return FBGColorUser_Color_Op; }
  void SetBGcolorUser_Color_Op(rtl::TColor v);
  rtl::TColor TextColor_Op() const { return FTextColor_Op; }
  void SetTextColor_Op(rtl::TColor v);
  TViewStyleType LastViewStyle_Op() const { return FLastViewStyle_Op; }
  void SetLastViewStyle_Op(TViewStyleType v);
  bool LastViewStyleBool_Op() const { return FLastViewStyleBool_Op; }
  void SetLastViewStyleBool_Op(bool v);
  TShellListSortType SortStyle_Op() const { return FSortStyle_Op; }
  void SetSortStyle_Op(TShellListSortType v);
  TShellListSortType LastSortStyle_Op() const { return FLastSortStyle_Op; }
  void SetLastSortStyle_Op(TShellListSortType v);
  bool LastSortStyleBool_Op() const { return FLastSortStyleBool_Op; }
  void SetLastSortStyleBool_Op(bool v);
  int SortSequence_Op() const { return FSortSequence_Op; }
  void SetSortSequence_Op(int v);
  int LastSortSequence_Op() const { return FLastSortSequence_Op; }
  void SetLastSortSequence_Op(int v);
  bool LastSortSequenceBool_Op() const { return FLastSortSequenceBool_Op; }
  void SetLastSortSequenceBool_Op(bool v);
  QString LinkFIle_Op() const { return FLinkFile_Op; }
  void SetLinkFIle_Op(const QString& v);
  QString FolderSerach_StartPath() const { return FFolderSearch_StartPath; }
  void SetFolderSerach_StartPath(const QString& v);
  TSetFormInfo MainFormInfo() const { return FMainFormInfo; }
  void SetMainFormInfo(const TSetFormInfo& v);

  // ---------------------------------------------------------------- image core
  // The views the image routines draw into; the windows register themselves here.
  TVM_Views Views;

  // Loading (VM_DM_Loading.cpp). The sniffed type (".BMP", ".PNG", ".GIF", ".JPG") or the
  // upper-cased extension; "" for an empty name or a missing file.
  static QString GetExt(const QString& AFileName);
  // The upper-cased extension of Apath is in the chosen list.
  static bool EtcCheck(TEtcCheckType Atype, const QString& Apath);
  // toOpen shows APath in the current presentation; toSave writes ABitmap to APath;
  // toTempImage pre-loads APath for the tool dialogs. A file that cannot be read raises and
  // leaves the image on show, the lists and the current file as they were.
  void OpenImage(const QString& APath, gr32::TBitmap32* ABitmap, TTransOption AType);
  // Loads and shows one image in the browser preview (mfsNor) or the image view.
  void FormChange(TMainFormSelect Atype, const QString& APath);
  // toOpen: APath into ABitmap (".JPG" through GDI+, the rest through the bitmap's loader).
  void BitmapDetailWork(const QString& APath, gr32::TBitmap32& ABitmap, TTransOption AType);
  // A file whose content type AExt differs from its extension, read by that type's class: its
  // size is recorded, and copied into ABitmap when ABool. Other types load nothing (false).
  bool exceptImage(const QString& APath, const QString& AExt, gr32::TBitmap32* ABitmap, bool ABool);
  // FBitmap_Width and FBitmap_Height := the size of the picture in APath.
  void ReadImageSize(const QString& APath);
  // The same, giving the picture read as well.
  void ReadImageSize(const QString& APath, gr32::TBitmap32* APicture);
  void SetBitmapSize(int width, int height);
  // Through the image library's multi-image object into a class-library bitmap (the browser's
  // PSD thumbnails). A file the library cannot read raises.
  static void GetKorvaleImg(const QString& Apath, vcl::TBitmap& Abitmap);
  // Points the main window's hidden file list at the file's folder.
  void SetImgListBox(const QString& AFilePath);
  // No image selected: stops a GIF, clears the preview.
  void SetBanerImage();
  // When the file exists, the browser list selects exactly it.
  void SetFileFocus(const QString& Apath);

  // Undo and redo (VM_DM_Undo.cpp).
  void ImgUndoRedo(TUndoRedo Atype);
  // Asks whether an unsaved crop should be saved before it is lost.
  void CutQuestion();
  // The first undo entry, the picture as opened, stays empty while the view's own pixels are
  // that picture: DeferUndoBase adds it so, and KeepUndoBase, called before anything changes
  // AChanging, copies the view's pixels into it if AChanging is the view's bitmap. A large
  // picture is then not held twice only to be looked at.
  void DeferUndoBase();
  void KeepUndoBase(const gr32::TBitmap32& AChanging);
  void FolderUndoRedo(TUndoRedo Atype);

  // Transforms and zoom (VM_DM_Transforms.cpp). ASourceName: the file a tool dialog's bitmap
  // belongs to, so that toReset takes its own source (empty: the last pre-loaded file).
  void RotateBitmap(gr32::TBitmap32& ABitmap, TTransOption AType, bool ASaveType, bool AMainView,
                    const QString& ASourceName = {});
  // toReset gives each entry its own source picture (by name, see ResetSource).
  void RotateBitmapList(TTNewImageList& AList, TTransOption AType);
  // Dst := Src resampled to X by Y (at least 1 by 1) over opaque grey.
  static void Resample1(const gr32::TBitmap32& Src, gr32::TBitmap32& Dst, int X, int Y, TStretchFilter Filter,
                        TResampleType AResampleType);
  // Puts the zoom of a fit mode on the control bar's slider (and the view's scale mode).
  void SetScaleSize(TSetScaleType Atype);
  // The zoom a fit mode gives a picture of width x height in the view (single precision, as the
  // zoom was computed); 0 for a mode that sets none.
  static float FitZoom(TSetScaleType Atype, int width, int height, int viewWidth, int viewHeight);
  // SetScaleSize, then the control bar's stop-tracking step applies the slider to the view.
  void ApplyFitMode(TSetScaleType Atype);
  // Applies the current fit mode as its menu command does (the main window's routine after
  // every load; the stored mode is not written again).
  void SetViewing_Select();
  // Checks and disables the mode's items, unchecks and enables the others.
  void ShowFitMode(TSetScaleType v);
  // The zoom slider moved by delta and applied (numeric-pad plus and minus).
  void ZoomStep(int delta);
  // ctRectCut: the view's bitmap := its selection; ctFullCut: the visible part to the clipboard.
  void SetRectCut(TCutType Atype);
  // ATranImg := AOriImg adjusted through the effects library; nothing without both images.
  void BitmapTran(TImageTransType Atype, const gr32::TBitmap32* AOriImg, gr32::TBitmap32* ATranImg,
                  int AValue1, int AValue2, int Avalue3);
  // The same adjustment on a work bitmap in place (made 32-bit); the saturation-hue kind runs
  // the saturation routine on it directly.
  void BitmapTranWork(TImageTransType Atype, vcl::TBitmap& work, int AValue1, int AValue2, int Avalue3);
  // Rotates the picture on show (browser preview or image view) and opens Save As for it;
  // for a GIF every frame turns.
  void RotateAndSave(TMainFormSelect from, TTransOption AType);

  // GIF playback (VM_DM_Gif.cpp).
  // Stops the running thread (joined) and, when Atype, starts a new one on FAnimator's image.
  void SetGifThread(bool Atype);
  // FAnimator's image := the GIF in path (frame 0 sizes FBitmap_Width and FBitmap_Height).
  // A file without a frame raises and changes nothing.
  void LoadGifFile(const QString& path);
  void StopGifAnimation();
  // Rotates or flips every frame in place and restarts the animation.
  void GifImageTrans(TTransOption ATranType, bool ASaveType);
  // Called by the thread's step when a one-frame GIF has been drawn.
  void GifThreadFinished(TGifThread* thread);

  // ---------------------------------------------------------------- saving
  // (VM_DM_Saving.cpp) toOpen: the open dialog, then the file opens. toSave: Save As of ABitmap
  // (a GIF file on show and unedited: SaveGifAs, which keeps the animation).
  void OpenImageFile(gr32::TBitmap32* ABitmap, TTransOption AOpenTypes);
  // OpenImage(toSave): ABitmap written to APath in the format its extension names. False, after
  // the unsupported-format message, when the extension has no writer (nothing is written); a
  // failed write raises and leaves the target as it was.
  bool SaveBitmapToFile(const QString& APath, const gr32::TBitmap32& ABitmap);
  // A tool dialog's Save As of a picture made from the file ASource: a JPEG written keeps that
  // file's metadata, as a Save As of the picture on show does.
  void SaveBitmapFrom(const QString& ASource, const QString& APath, gr32::TBitmap32& ABitmap);
  // Save As of the GIF on show: every frame at its place for a ".gif" name, frame 0 otherwise.
  void SaveGifAs();
  // Save As of the image view's picture; of the current file from the browser.
  void SaveViewImageAs();
  void BrowserSaveAs();
  // A crop, paste or effect changed the picture of the current file: a GIF's Save As then
  // writes what is on show instead of its frames (until another file opens).
  void MarkPictureEdited();
  bool PictureEdited() const;
  // The tool dialogs' rows: caption the file name, sub-items the target name and the folder
  // (with its "/"); AFImageList gets a copy of every entry (sharing its pixels).
  void SubFormShowImages(QTreeWidget* AListView, const TTNewImageList& AImageList,
                         TTNewImageList& AFImageList, TSubFormType AShowType, bool ASaveNameCheck,
                         const QString& ASaveFIleName);
  static void ImgChangeCheckName(QTreeWidget* AList, const QString& ACheckName, const QString& AFormat);
  // Adds files chosen in the open dialog: every file is loaded again into FSubOrijinalImgList,
  // which goes to the dialog of the kind (OnSubFormImages).
  void SubFormAddFile(TSubFormType AType, TTNewImageList& AImageList);
  // After the files of a tool dialog were gathered (toTempImage): the working copy
  // FOpenImage_Temp takes the last one's picture.
  void ToolImagesGathered();
  std::function<void(TSubFormType AType, TTNewImageList& AImages)> OnSubFormImages;
  // Saves entry i under row i's target name (ARows: entry i under row ARows[i]). An entry is
  // written only to a name with a writer and when the conflict choice allows; its source is
  // deleted (ADelCheck) only after its result was written and is not the source itself. A
  // destination that is none (empty, relative, leading out of the source folder) writes
  // nothing. A target the run wrote itself is never replaced (asked in the ask mode), and a
  // source that another row writes is neither read nor deleted. Entries with an empty picture
  // (not read) keep their sources. What the user should hear comes in
  // one message at the end, or goes to ARun when the caller runs several calls as one run.
  // Returns the number of entries written.
  int SaveComplete(TTNewImageList& AImageList, QTreeWidget* AListView, TSavePathRadioType ARadioType,
                   int AComboIndex, bool ADelCheck, const QString& AFolderPathName, TProgressBar* AProBar,
                   TSubFormType Atype, const QString& msgStringType);
  int SaveComplete(TTNewImageList& AImageList, QTreeWidget* AListView, const QList<int>& ARows,
                   TSavePathRadioType ARadioType, int AComboIndex, bool ADelCheck,
                   const QString& AFolderPathName, TProgressBar* AProBar, TSubFormType Atype,
                   const QString& msgStringType, batch::TBatchRun* ARun = nullptr);
  // The window the open and save dialogs and questions go over: the active window, else the
  // main window when it is enabled, else none.
  static QWidget* DialogParent();

  // ---------------------------------------------------------------- file operations
  // (VM_DM_FileOps.cpp) Cut and copy record the browser list's selection (and put it on the
  // desktop clipboard); paste moves or copies the records, or the clipboard's files, into the
  // list's folder, asking before "New_" + name when the name is taken.
  void SetFileMoveAndCopy(TCutAndCopyMode Atype);
  // Moves (1) or copies (2) one file or folder; never replaces a target. A folder put into
  // itself is refused with a message; other failures are silent (false).
  bool FileMoveAndCopy(const QString& AOldpath, const QString& ANewPath, int AType);
  // Deletes without asking: the browser's selection (files for good, folders to the trash),
  // or the image on show (then the next image opens).
  void NoMsgBoxDelete(TMainFormSelect Atype);
  // A folder and what it holds to the desktop's trash, without questions.
  static bool DelTree(const QString& DirName);
  // The delete commands of the browser and of the image view.
  void DeleteBrowserSelection();
  void DeleteCurrentImage();
  // Answers in place of the delete confirmation when set (tests): gets the name, gives the
  // modal result (1 OK, 7 No).
  std::function<int(const QString& AName)> OnDeleteQuestion;
  // "파일 정보": the properties of the focused list's selection or of the tree's folder; of the
  // current file (the list selects it first). FilePropertiesText is what the box says.
  void ShowFileProperties();
  void ShowCurrentFileProperties();
  static QString FilePropertiesText(const QStringList& paths);

  // ---------------------------------------------------------------- menu state
  // Checks the items of a family whose Tag equals `value` and unchecks the others.
  void CheckFamily(TMenuFamily family, int value);
  // Checks a radio item and unchecks the other items of its family.
  void CheckRadioItem(QAction* item);
  // Stops a running slideshow (timer off, the control bar's slideshow flag off).
  void StopSlideShow();

  // ---------------------------------------------------------------- handlers
  // Browser menu
  void mnuOpen1Click(QAction* Sender);       // the list's double-click action
  void mnuNewFolder1Click(QAction* Sender);  // new-folder dialog
  void N9Click(QAction* Sender);             // Save As from the browser
  void N185Click(QAction* Sender);           // print the browser's preview
  void N11Click(QAction* Sender);            // file properties of the list's / tree's selection
  void mnuExit1Click(QAction* Sender);       // terminate
  void N14Click(QAction* Sender);            // cut
  void N15Click(QAction* Sender);            // copy
  void mnuPaste1Click(QAction* Sender);      // paste
  void N17Click(QAction* Sender);            // delete the selection
  void N18Click(QAction* Sender);            // rename the selected item
  void N901Click(QAction* Sender);           // rotate the preview clockwise and save as
  void N20Click(QAction* Sender);            // rotate the preview counter-clockwise and save as
  void N23Click(QAction* Sender);            // stop the slideshow, image in the window
  void N26Click(QAction* Sender);            // hide or show the top tool panel
  void N109Click(QAction* Sender);           // list style: thumbnails
  void N104Click(QAction* Sender);           // large icons
  void N105Click(QAction* Sender);           // small icons
  void N106Click(QAction* Sender);           // details
  void mnuSortName1Click(QAction* Sender);
  void mnuSortVariety1Click(QAction* Sender);
  void mnuSortSize1Click(QAction* Sender);
  void mnuSortDate1Click(QAction* Sender);
  void mnuSortAsc1Click(QAction* Sender);
  void mnuSortDesc1Click(QAction* Sender);
  void mnuUpFolder1Click(QAction* Sender);  // the folder tree goes up one level
  void N39Click(QAction* Sender);           // tool dialogs for the browser's selection
  void N41Click(QAction* Sender);
  void N42Click(QAction* Sender);
  void N43Click(QAction* Sender);
  void N44Click(QAction* Sender);
  void mnuOption1Click(QAction* Sender);     // options dialog
  void mnuJpegInfo1Click(QAction* Sender);   // JPEG information window
  void N49Click(QAction* Sender);            // wallpaper: centred
  void N50Click(QAction* Sender);            // tiled
  void N51Click(QAction* Sender);            // stretched
  void mnuWallReset1Click(QAction* Sender);  // removed
  void mnuAbout1Click(QAction* Sender);      // about box
  void LanguageMenuClick(QAction* Sender);
  void mnuLangAuto1Click(QAction* Sender);
  // Image view menu
  void mnuOpen2Click(QAction* Sender);  // open dialog, then open
  void N61Click(QAction* Sender);       // Save As of the image on show
  void N186Click(QAction* Sender);      // print the image on show
  void N63Click(QAction* Sender);       // file properties of the current file
  void N64Click(QAction* Sender);       // copy at its own size
  void N65Click(QAction* Sender);       // copy the visible part
  void N66Click(QAction* Sender);       // paste a clipboard picture
  void N68Click(QAction* Sender);       // delete the current file
  void N69Click(QAction* Sender);       // rename dialog
  void N902Click(QAction* Sender);      // rotate clockwise and save as
  void N903Click(QAction* Sender);      // rotate counter-clockwise and save as
  void N71Click(QAction* Sender);       // select the whole image
  void N72Click(QAction* Sender);       // selection to the clipboard
  void N73Click(QAction* Sender);       // browser
  void N76Click(QAction* Sender);       // stop the slideshow, toggle full screen
  void N222Click(QAction* Sender);      // slideshows with the four intervals
  void N410Click(QAction* Sender);
  void N610Click(QAction* Sender);
  void N810Click(QAction* Sender);
  void mnuHideTopBar2Click(QAction* Sender);  // "메인툴바 숨기기"
  void mnuActual2Click(QAction* Sender);      // 100 per cent
  void mnuRefit2Click(QAction* Sender);       // apply the fit mode again
  void N78Click(QAction* Sender);             // fit modes
  void N79Click(QAction* Sender);
  void N80Click(QAction* Sender);
  void N81Click(QAction* Sender);
  void N82Click(QAction* Sender);  // 100 per cent, then the view gets the focus
  void N90Click(QAction* Sender);  // tool dialogs for the image on show
  void N92Click(QAction* Sender);
  void N93Click(QAction* Sender);
  void N94Click(QAction* Sender);
  void N95Click(QAction* Sender);
  void PreImage_ShortCutClick(QAction* Sender);  // navigation
  void NextImage_ShortCutClick(QAction* Sender);
  void StartImage_ShortCutClick(QAction* Sender);
  void EndImage_ShortCutClick(QAction* Sender);
  // View context menu and hidden shortcut items
  void N156Click(QAction* Sender);       // back to the browser, leaving full screen
  void scFitModeClick(QAction* Sender);  // a fit mode (the item's Tag), then the view's focus
  void N200Click(QAction* Sender);       // tool dialogs for the image on show
  void N164Click(QAction* Sender);
  void N165Click(QAction* Sender);
  void N166Click(QAction* Sender);
  void N107Click(QAction* Sender);  // zoom in
  void N108Click(QAction* Sender);  // zoom out
  void N204Click(QAction* Sender);  // crop to the selection, then ask
  void FullSize_ShortCutClick(QAction* Sender);
  void Esc2Click(QAction* Sender);
  void Enter2Click(QAction* Sender);
  // Browser popups
  void N133Click(QAction* Sender);  // image in the window
  void fsCopyOriginalClick(QAction* Sender);
  void fsNewFolderClick(QAction* Sender);
  void fsSelectAllClick(QAction* Sender);
  void fsRefreshClick(QAction* Sender);
  void N131Click(QAction* Sender);  // show hidden files
  void N132Click(QAction* Sender);  // image files only
  void NN28Click(QAction* Sender);  // fit modes of the view tool bar's drop-down
  void N29Click(QAction* Sender);
  void N30Click(QAction* Sender);
  void N31Click(QAction* Sender);
  // Popup events
  void ShortCutPopupMenuChange();
  void FileSel_PopupMenuPopup();
  void Shell_PopupMenuPopup();
  // Timers
  void Caption_TimerTimer(TTimer* Sender);
  void AutoViewing_TimerTimer(TTimer* Sender);

  // What an open of the image view leaves until its picture is on screen (the undo list's copy
  // of the picture, the other files' thumbnails): done after the view's next paint, or at
  // once on the user's next input. Off (everything done within the open) unless switched on;
  // the program switches it on when it runs on a display.
  static void SetCompleteAfterPaint(bool on);
  static bool CompleteAfterPaint();
  // Page `page` (0-based) of a file of pages read through GDI+ into out at its full size, the
  // window kept painting meanwhile (Esc ends it); pages, when given, gets the page count. False,
  // out empty, when the page cannot be read or the read was ended (aborted, when given, tells).
  static bool ReadTifPage(const QString& APath, int page, gr32::TBitmap32& out, int* pages = nullptr,
                          bool* aborted = nullptr);
  // Finishes an open that waits for its paint (nothing when none waits).
  void CompletePicture();
  bool PictureWaiting() const;

private:
  struct TLoadedImage;
  std::unique_ptr<TPictureCompletion> FCompletion;
  bool ChangeForm(TMainFormSelect Atype, const QString& APath);
  bool LoadForImageView(const QString& APath, TLoadedImage& loaded);
  // A ".JPG" for the image view through the JPEG module, in two steps when the rest can wait for
  // the paint; false when the module does not read it.
  bool ReadJpegForShow(const QString& APath, TLoadedImage& loaded, gr32::TBitmap32& picture,
                       const std::function<bool()>& abort);
  // The second step of such a JPEG, into the view; raises when the rest cannot be read.
  void FinishJpegForShow(TJpegShow& jpeg, const QString& APath);
  void LoadForPreview(const QString& APath, TLoadedImage& loaded);
  void LoadGifForShow(const QString& APath, TLoadedImage& loaded);
  void ShowGifFirstFrame(TLoadedImage& loaded, bool imageView);
  std::unique_ptr<imaging::TGifAnimImage> ReadGif(const QString& path, int& AWidth, int& AHeight);
  void OpenForShow(const QString& APath);
  void OpenForTools(const QString& APath);
  // A source entry of the tool dialogs that reads its pixels when they are needed, with the
  // size from the file's header (read at once when the header gives none).
  std::unique_ptr<TNewImageItem> ToolImageItem(const QString& APath);
  // The same for a file whose reader gives its pixels turned (an Exif or TIFF orientation):
  // listed at the upright size, read upright. Null for any other file.
  std::unique_ptr<TNewImageItem> UprightToolImageItem(const QString& APath);
  // The tool dialogs' loader: the bitmap's own loader, else the class of the real type.
  // False (an empty bitmap, size 0 by 0) when neither reads it.
  bool LoadTempImage(const QString& APath, gr32::TBitmap32& ABitmap, int& AWidth, int& AHeight);
  // toReset: the picture of ASourceName as it was pre-loaded (the last pre-loaded picture for
  // an empty name). False, ABitmap unchanged, when there is no such picture.
  bool ResetToSource(gr32::TBitmap32& ABitmap, const QString& ASourceName);
  // A GIF is on show and animates from FAnimator.
  bool GifOnShow() const;

  std::vector<std::unique_ptr<TGifThread>> FFinishedGifThreads;  // ended by themselves, to be joined
  bool FGifTransforming = false;
  // The status bar's word on frames the GIF on show left out; cleared with its animation.
  QString FGifFramesNotice;
  void ShowGifFramesNotice(const imaging::TGifAnimImage& gif);
  void ClearGifFramesNotice();
  QString FEditedPicturePath;  // the file whose picture on show was edited (MarkPictureEdited)

  void BuildMenus();
  void BuildLanguageMenus();
  void AddToFamily(QAction* item, TMenuFamily family);
  void BindItem(QAction* item, TItemHandler handler, const QString& handlerName, bool autoCheck);
  void Dispatch(QAction* item, TItemHandler handler, const QString& handlerName, bool autoCheck,
                bool checked);
  void SlideShowCommand(int interval);
  void ToolDialog(TSubFormType kind, TSelectStatus from);

  std::unique_ptr<QWidget> FMenuHost;  // parent of every menu (menus are widgets)
  QHash<QString, QAction*> FItems;
  QHash<QString, QMenu*> FMenus;
  QMultiHash<int, QAction*> FFamilies;
};

}  // namespace viewer
