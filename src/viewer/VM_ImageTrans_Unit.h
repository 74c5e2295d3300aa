#pragma once
// TImageTrans_Form: the effects dialog. Adjustments are tried one at a time on a small working
// copy of the opened picture, kept ("적용값저장") one group at a time, and finally replayed in a
// fixed order on the full-size picture, which is then saved over the file (in its own format),
// saved under a new name, or shown in the preview window.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "VM_Type.h"
#include "gr32/GR32.h"

class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;
class QAction;

namespace gr32 {
class TImage32;
class TImgView32;
}  // namespace gr32

namespace viewer {

class TSlider;
class TTNewImageList;

// The kept adjustments: a flag and three values per kind of TImageTransType.
struct TTranImgLogItem {
  std::array<bool, 11> Select{};
  std::array<std::array<int, 3>, 11> Value{};
};

class TImageTrans_Form : public QDialog {
  Q_OBJECT
public:
  explicit TImageTrans_Form(QWidget* parent = nullptr);
  ~TImageTrans_Form() override;

  gr32::TImage32* Image_Change_PreView = nullptr;
  gr32::TImgView32* TargetImage_Change_PreView = nullptr;
  // Slider0 .. Slider9 as the table of the dialog gives them.
  std::array<TSlider*, 10> Sliders{};
  TSlider* Slider(int n) const { return Sliders[size_t(n)]; }
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button1 = nullptr;  // 처음으로
  QPushButton* Button3 = nullptr;  // keep: sharpen
  QPushButton* Button5 = nullptr;  // brightness and contrast group
  QPushButton* Button6 = nullptr;  // soft glow
  QPushButton* Button7 = nullptr;  // noise
  QPushButton* Button8 = nullptr;  // mosaic
  QPushButton* Button9 = nullptr;  // posterize
  QPushButton* preview_save = nullptr;
  QPushButton* pre_btn = nullptr;
  QPushButton* next_btn = nullptr;
  QToolButton* ok_Btn = nullptr;
  QMenu* imgPopupMenu = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QPushButton* cancel_Btn = nullptr;

  // The small working copy into both views and the preview base; shown when hidden.
  void ShowImages(const gr32::TBitmap32& AImage);
  void LoadImages(const gr32::TBitmap32& AImage);

  // One kind on the small copy, from the sliders.
  void ApplyEffectPreview(TImageTransType kind);
  // A press on a slider's track at x (slider coordinates): the value it stands for.
  int SliderClickValue(int slider, int X) const;
  void SliderChange(int slider);
  void SliderStopTracking(int slider);
  void SliderMouseUp(int slider, int X);
  // "적용값저장" of a group (the number of its button).
  void KeepGroup(int button);
  void RecordTranOp(TImageTransType kind, int v1, int v2, int v3);
  void pre_btnClick();
  void next_btnClick();
  void Button1Click();
  // The kept kinds replayed on the full-size picture in the fixed order; a call while one
  // runs is ignored. False when nothing was replayed because one runs.
  bool ApplyTranOps();
  // The endings: over the file, under a new name, in the preview window.
  void N1Click();
  void N2Click();
  void preview_saveClick();

  const TTranImgLogItem& TranOps() const { return FTranImgOPList; }
  const gr32::TBitmap32& ApplyBitmap() const { return Fadornment_Apply_Bitmap; }
  bool Replaying() const { return FReplaying; }
  // The progress bar's range in the last replay (tests).
  int LastProgressMax() const { return FLastProgressMax; }
  // Runs between two steps of a replay (tests).
  std::function<void(int step)> OnReplayStep;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override { close(); }

private:
  void ResetTranOps();
  void ResetSliders();
  void NeutralOthers(int slider);
  void SetBoshasiValues();
  void PushHistoryImage();
  // The shared start of the endings: false when the user goes on editing.
  bool PrepareResult();
  // The replay of the kept kinds on source (which may be the work image itself) into
  // Fadornment_Apply_Bitmap.
  bool Replay(const gr32::TBitmap32& source);

  int Fadornment_Apply_Count = 0;
  gr32::TBitmap32 Fadornment_Apply_Bitmap;
  gr32::TBitmap32 FPre_adornment_Apply_Bitmap;
  TTranImgLogItem FTranImgOPList;
  int FBoshasiValue1 = 0;
  int FBoshasiValue2 = 0;
  bool FAdornment_Init = false;
  int FSelValue = -1;
  bool FTran_Result_Ok = false;
  bool FResult = false;
  bool FReplaying = false;
  int FLastProgressMax = 0;
  std::unique_ptr<TTNewImageList> preImgList;
  std::unique_ptr<TTNewImageList> nextImgList;
};

}  // namespace viewer
