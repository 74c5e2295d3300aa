/*
 * Runs the modeless effects dialog. Ten sliders, driven by a fixed table, each preview a single
 * effect from the kept base FPre_adornment_Apply_Bitmap into the right-hand view. Each group's
 * keep button records its effect's parameters in FTranImgOPList, makes the preview the new base,
 * and pushes it onto a back/forward history of bitmaps. On save or preview, Replay applies every
 * recorded effect in a fixed order to the opened picture, writing Fadornment_Apply_Bitmap, which
 * the save paths and closeEvent pass on. FAdornment_Init silences the handlers during slider moves
 * made by code, and FReplaying blocks a second replay or a close while one runs.
 */
#include "VM_ImageTrans_Unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "NewImageList.h"
#include "Slider.h"
#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_DialogPlacement.h"
#include "VM_FullView_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_PictureWriter.h"
#include "VM_PreView_Unit.h"
#include "VM_ProgressBar_Unit.h"
#include "gr32/GR32_Image.h"
#include "gr32/GR32_Resamplers.h"
#include "rtl/RtlMath.h"
#include "vcl/Graphics.h"

// Marks a text for the catalogue; it is translated where it is shown.
#define N_(text) text

namespace viewer {

namespace {

// One slider's range, the value it goes back to on reset, and the effect its moves preview. Slider
// 5 and slider 8 share ittpixelization as the mosaic's width and height.
struct TSliderDef {
  int min, max, neutral;
  TImageTransType kind;
};
// Slider0 .. Slider9.
const TSliderDef kSliders[10] = {
    {0, 30, 0, ittSharpen},       {0, 500, 255, ittHSBAdjustring}, {-50, 50, 0, ittBrightness},
    {-1, 5, -1, ittBboshasi},     {0, 255, 0, ittNoise},           {1, 50, 0, ittpixelization},
    {0, 255, 0, ittPosterize},    {-100, 100, 0, ittContrast},     {1, 50, 0, ittpixelization},
    {0, 255, 255, ittSaturation},
};
// The fixed order of the replay.
const TImageTransType kReplayOrder[] = {ittHSBAdjustring, ittBrightness,   ittContrast,
                                        ittNoise,         ittpixelization, ittPosterize,
                                        ittSaturation,    ittSharpen,      ittBboshasi};
// Indexed by the glow slider's level plus one, so levels -1 to 5 select rows 0 to 6. Each row
// gives the two values stored as FBoshasiValue1 and FBoshasiValue2.
const int kBoshasi[7][2] = {{0, 0}, {30, -10}, {40, -15}, {50, -20}, {60, -25}, {70, -30}, {80, -35}};

// autoDefault is switched off so that no button becomes the dialog's default when it takes focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& g) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(g);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The window flags keep the dialog on top with a title and a close button, and the dialog is
// modeless. The two history lists are created in the initialiser, before any button can use them.
TImageTrans_Form::TImageTrans_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      preImgList(std::make_unique<TTNewImageList>()),
      nextImgList(std::make_unique<TTNewImageList>()) {
  setObjectName(QStringLiteral("ImageTrans_Form"));
  setWindowTitle(QStringLiteral("이미지 효과주기"));
  setModal(false);
  setFixedSize(627, 578);

  // A null parent places the label on the dialog itself.
  auto caption = [this](QWidget* parent, const QString& text, const QRect& g) {
    auto* l = new QLabel(text, parent ? parent : this);
    l->setGeometry(g);
    return l;
  };
  caption(nullptr, QStringLiteral("원본"), QRect(10, 6, 300, 16));
  caption(nullptr, QStringLiteral("적용 후"), QRect(317, 6, 300, 16));
  Image_Change_PreView = new gr32::TImage32(this);
  Image_Change_PreView->setObjectName(QStringLiteral("Image_Change_PreView"));
  Image_Change_PreView->setGeometry(10, 24, 300, 226);
  Image_Change_PreView->SetScaleMode(gr32::smOptimal);
  Image_Change_PreView->SetBitmapAlign(gr32::baCenter);
  TargetImage_Change_PreView = new gr32::TImgView32(this);
  TargetImage_Change_PreView->setObjectName(QStringLiteral("TargetImage_Change_PreView"));
  TargetImage_Change_PreView->setGeometry(317, 24, 300, 226);
  TargetImage_Change_PreView->SetScaleMode(gr32::smOptimal);
  TargetImage_Change_PreView->SetScrollBarVisibility(gr32::svHidden);

  auto group = [this](const QString& title, const QRect& g) {
    auto* box = new QGroupBox(title, this);
    box->setGeometry(g);
    return box;
  };
  // Each slider is configured from kSliders[n], stored at Sliders[n] and wired to its handlers by
  // n, so the table index serves as the slider's identity everywhere. The neutral value is set
  // before OnChange is attached, so building the sliders triggers no preview.
  auto slider = [this](int n, QWidget* parent, const QRect& g) {
    auto* s = new TSlider(parent);
    s->setObjectName(QStringLiteral("Slider%1").arg(n));
    s->setGeometry(g);
    s->SetOptions(soSmooth);
    s->SetNumThumbStates(1);
    s->SetTransparent(true);
    s->SetIncrement(1);
    s->SetMaxValue(kSliders[n].max);
    s->SetMinValue(kSliders[n].min);
    s->SetValue(kSliders[n].neutral);
    s->OnChange = [this, n](TSlider*) { Guarded([this, n] { SliderChange(n); }); };
    s->OnStopTracking = [this, n](TSlider*) { Guarded([this, n] { SliderStopTracking(n); }); };
    s->OnMouseUp = [this, n](TSlider*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
      Guarded([this, n, X] { SliderMouseUp(n, X); });
    };
    Sliders[size_t(n)] = s;
    return s;
  };

  QGroupBox* sharpen = group(QStringLiteral("선명하게 "), QRect(10, 258, 300, 52));
  slider(0, sharpen, QRect(10, 24, 190, 20));
  Button3 = MakeButton(sharpen, "Button3", QStringLiteral("적용값저장"), QRect(206, 20, 86, 26));

  QGroupBox* bright = group(QStringLiteral("밝기/대비"), QRect(10, 314, 300, 132));
  // Labels are marked for the catalogue and translated later. brightSliders gives the slider index
  // for each of the four rows.
  const char* brightLabels[] = {N_("채도"), N_("밝기"), N_("대비"), N_("색상")};
  const int brightSliders[] = {1, 2, 7, 9};
  for (int i = 0; i < 4; ++i) {
    caption(bright, QString::fromUtf8(brightLabels[i]), QRect(10, 22 + i * 26, 40, 20));
    slider(brightSliders[i], bright, QRect(52, 22 + i * 26, 148, 20));
  }
  Button5 = MakeButton(bright, "Button5", QStringLiteral("적용값저장"), QRect(206, 96, 86, 26));

  QGroupBox* glow = group(QStringLiteral("뽀샤시효과"), QRect(10, 450, 300, 52));
  slider(3, glow, QRect(10, 24, 190, 20));
  Button6 = MakeButton(glow, "Button6", QStringLiteral("적용값저장"), QRect(206, 20, 86, 26));

  QGroupBox* noise = group(QStringLiteral("노이즈"), QRect(317, 258, 300, 52));
  slider(4, noise, QRect(10, 24, 190, 20));
  Button7 = MakeButton(noise, "Button7", QStringLiteral("적용값저장"), QRect(206, 20, 86, 26));

  QGroupBox* mosaic = group(QStringLiteral("모자이크"), QRect(317, 314, 300, 132));
  caption(mosaic, QStringLiteral("Width"), QRect(10, 22, 44, 20));
  slider(5, mosaic, QRect(56, 22, 144, 20));
  caption(mosaic, QStringLiteral("Height"), QRect(10, 48, 44, 20));
  slider(8, mosaic, QRect(56, 48, 144, 20));
  ComboBox1 = new QComboBox(mosaic);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(10, 76, 190, 24);
  // The combo index is passed to the mosaic as its third parameter, both for the preview and for
  // the record, so the item order decides which shape is used.
  for (const char* shape : {N_("사각형"), N_("타원"), N_("프레임"), N_("별1"), N_("별2"), N_("삼각형1"),
                            N_("삼각형2"), N_("삼각형3"), N_("삼각형4"), N_("사다리꼴"), N_("십자가")})
    ComboBox1->addItem(QString::fromUtf8(shape));
  ComboBox1->setCurrentIndex(0);
  Button8 = MakeButton(mosaic, "Button8", QStringLiteral("적용값저장"), QRect(206, 96, 86, 26));

  QGroupBox* poster = group(QStringLiteral("포스터"), QRect(317, 450, 300, 52));
  slider(6, poster, QRect(10, 24, 190, 20));
  Button9 = MakeButton(poster, "Button9", QStringLiteral("적용값저장"), QRect(206, 20, 86, 26));

  Button1 = MakeButton(this, "Button1", QStringLiteral("처음으로"), QRect(10, 540, 90, 28));
  pre_btn = MakeButton(this, "pre_btn", QStringLiteral("<"), QRect(106, 540, 40, 28));
  next_btn = MakeButton(this, "next_btn", QStringLiteral(">"), QRect(150, 540, 40, 28));
  // Back and forward stay disabled until the first kept step.
  pre_btn->setEnabled(false);
  next_btn->setEnabled(false);
  preview_save = MakeButton(this, "preview_save", QStringLiteral("미리보기"), QRect(317, 540, 90, 28));
  preview_save->setProperty("vmTextContext", QStringLiteral("preview window"));
  imgPopupMenu = new QMenu(this);
  imgPopupMenu->setObjectName(QStringLiteral("imgPopupMenu"));
  N1 = imgPopupMenu->addAction(QStringLiteral("저장"));
  N1->setObjectName(QStringLiteral("N1"));
  N2 = imgPopupMenu->addAction(QStringLiteral("다른 이름으로 저장"));
  N2->setObjectName(QStringLiteral("N2"));
  ok_Btn = new QToolButton(this);
  ok_Btn->setObjectName(QStringLiteral("ok_Btn"));
  ok_Btn->setText(QStringLiteral("저장하기"));
  ok_Btn->setGeometry(413, 540, 110, 28);
  ok_Btn->setPopupMode(QToolButton::MenuButtonPopup);
  ok_Btn->setMenu(imgPopupMenu);
  cancel_Btn = MakeButton(this, "cancel_Btn", QStringLiteral("취소"), QRect(529, 540, 88, 28));
  cancel_Btn->hide();

  // Wraps each handler in Guarded. The std::function is copied into the slot's lambda.
  auto on = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { Guarded(f); });
  };
  on(Button3, &QPushButton::clicked, [this] { KeepGroup(3); });
  on(Button5, &QPushButton::clicked, [this] { KeepGroup(5); });
  on(Button6, &QPushButton::clicked, [this] { KeepGroup(6); });
  on(Button7, &QPushButton::clicked, [this] { KeepGroup(7); });
  on(Button8, &QPushButton::clicked, [this] { KeepGroup(8); });
  on(Button9, &QPushButton::clicked, [this] { KeepGroup(9); });
  on(Button1, &QPushButton::clicked, [this] { Button1Click(); });
  on(pre_btn, &QPushButton::clicked, [this] { pre_btnClick(); });
  on(next_btn, &QPushButton::clicked, [this] { next_btnClick(); });
  on(preview_save, &QPushButton::clicked, [this] { preview_saveClick(); });
  // The tool button body and N1 both run N1Click, and N2 runs N2Click.
  on(ok_Btn, &QToolButton::clicked, [this] { N1Click(); });
  on(N1, &QAction::triggered, [this] { N1Click(); });
  on(N2, &QAction::triggered, [this] { N2Click(); });
  // Choosing a shape previews the mosaic at once, using the current mosaic sliders.
  connect(ComboBox1, &QComboBox::activated, this,
          [this](int) { Guarded([this] { ApplyEffectPreview(ittpixelization); }); });

  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMessageBox"));
  // ResetTranOps runs last because it sets every slider, all ten of which exist by now.
  ResetTranOps();
}

TImageTrans_Form::~TImageTrans_Form() = default;

// The same picture fills the original view, the preview and the base that slider previews start
// from. The two views get draft resamplers. ResetTranOps then drops any recorded effects and puts
// the sliders back to neutral.
void TImageTrans_Form::LoadImages(const gr32::TBitmap32& AImage) {
  Image_Change_PreView->Bitmap().Assign(&AImage);
  Image_Change_PreView->Bitmap().SetResampler<gr32::TDraftResampler>();
  TargetImage_Change_PreView->Bitmap().Assign(&AImage);
  TargetImage_Change_PreView->Bitmap().SetResampler<gr32::TDraftResampler>();
  FPre_adornment_Apply_Bitmap.Assign(&AImage);
  ResetTranOps();
}

void TImageTrans_Form::ShowImages(const gr32::TBitmap32& AImage) {
  LoadImages(AImage);
  if (isHidden()) show();
}

// Each show sets FSelValue to -1 and clears both result flags, so an earlier session's keep or
// save does not count.
void TImageTrans_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnNearestMonitor(this);
  FSelValue = -1;
  FResult = false;
  FTran_Result_Ok = false;
}

// When a result was saved and the main form is not in the mfsNor state, the full view takes the
// replayed picture. The main form is enabled again on every close that is accepted.
void TImageTrans_Form::closeEvent(QCloseEvent* event) {
  // Not while a replay runs: its picture is still being made.
  if (FReplaying) {
    event->ignore();
    return;
  }
  Guarded([this] {
    if (VM_Main_Form) {
      VM_Main_Form->setEnabled(true);
      if (FResult && VM_Main_Form->SelectState() != mfsNor && VM_Main_Form->FullView_Form())
        VM_Main_Form->FullView_Form()->Bitmap().Assign(&Fadornment_Apply_Bitmap);
    }
  });
  event->accept();
}

// ---------------------------------------------------------------- sliders

void TImageTrans_Form::ResetTranOps() {
  // The flag is raised so the slider resets below run no handler. Every kind in kReplayOrder is
  // unselected with zero values, so a later Replay only copies its source.
  FAdornment_Init = true;
  for (TImageTransType k : kReplayOrder) {
    FTranImgOPList.Select[size_t(k)] = false;
    FTranImgOPList.Value[size_t(k)] = {0, 0, 0};
  }
  Fadornment_Apply_Count = 0;
  ResetSliders();
  FAdornment_Init = false;
}

void TImageTrans_Form::ResetSliders() {
  // The flag is saved and restored rather than cleared, because ResetTranOps calls this while the
  // flag is already raised. SetBoshasiValues then reads the glow slider's neutral -1, which
  // selects row 0.
  const bool init = FAdornment_Init;
  FAdornment_Init = true;
  for (int n = 0; n < 10; ++n) Sliders[size_t(n)]->SetValue(kSliders[n].neutral);
  FAdornment_Init = init;
  SetBoshasiValues();
}

// Only one effect is previewed at a time, so every other slider goes back to neutral. Moving
// either mosaic slider leaves the other mosaic slider alone, because both feed one preview: moving
// slider 5 keeps slider 8.
void TImageTrans_Form::NeutralOthers(int slider) {
  const bool mosaic = kSliders[slider].kind == ittpixelization;
  const bool init = FAdornment_Init;
  FAdornment_Init = true;
  for (int n = 0; n < 10; ++n) {
    if (n == slider || (mosaic && kSliders[n].kind == ittpixelization)) continue;
    Sliders[size_t(n)]->SetValue(kSliders[n].neutral);
  }
  FAdornment_Init = init;
}

void TImageTrans_Form::SetBoshasiValues() {
  // The clamp keeps the row index within 0 to 6; level 5 reads row 6.
  const int level = std::clamp(Slider(3)->Value(), -1, 5);
  FBoshasiValue1 = kBoshasi[level + 1][0];
  FBoshasiValue2 = kBoshasi[level + 1][1];
}

// Renders one effect, with only that kind's slider values, from the kept base into the right-hand
// view, so previews never add up; effects combine only through keeping. Sharpen passes a fixed
// first value of 5 and the slider as the second. An unknown kind returns before anything is drawn.
void TImageTrans_Form::ApplyEffectPreview(TImageTransType kind) {
  int a1 = 0, a2 = 0, a3 = 0;
  switch (kind) {
    case ittHSBAdjustring:
      a1 = Slider(1)->Value();
      break;
    case ittBrightness:
      a1 = Slider(2)->Value();
      break;
    case ittContrast:
      a1 = Slider(7)->Value();
      break;
    case ittNoise:
      a1 = Slider(4)->Value();
      break;
    case ittpixelization:
      a1 = Slider(5)->Value();
      a2 = Slider(8)->Value();
      a3 = ComboBox1->currentIndex();
      break;
    case ittPosterize:
      a1 = Slider(6)->Value();
      break;
    case ittSaturation:
      a1 = Slider(9)->Value();
      break;
    case ittSharpen:
      a1 = 5;
      a2 = Slider(0)->Value();
      break;
    case ittBboshasi:
      SetBoshasiValues();
      a1 = FBoshasiValue1;
      a2 = FBoshasiValue2;
      break;
    default:
      return;
  }
  for (TSlider* s : Sliders) s->update();
  VM_DM->BitmapTran(kind, &FPre_adornment_Apply_Bitmap, &TargetImage_Change_PreView->Bitmap(), a1, a2, a3);
}

// Turns a click into a value by the click's share of the slider width, where x is the click in
// form coordinates plus the form's left border. Each case maps that share onto the slider's own
// range: with x = 75 and W = 150, slider 2 gives round(50) - 50 = 0, slider 7 gives round(100) -
// 100 = 0, and slider 3 gives round(3) - 1 = 2.
int TImageTrans_Form::SliderClickValue(int slider, int X) const {
  const TSlider* s = Slider(slider);
  // The press in the form's coordinates plus the form's left border.
  const double x = s->mapTo(this, QPoint(X, 0)).x() + (geometry().x() - frameGeometry().x());
  // At least 1, so a zero-width slider cannot divide by zero.
  const double W = std::max(1, s->width());
  const int max = s->MaxValue();
  auto r = [](double v) { return int(rtl::Round(v)); };
  switch (slider) {
    case 2:
      return std::min(r(x * 100 / W) - 50, max);
    case 7:
      return std::min(r(x * 200 / W) - 100, max);
    case 9:
      return r(x * 255 / W);
    case 3:
      return r(x * 6 / W) - 1;
    default:
      return std::min(r(x * max / W), max);
  }
}

// The value is stored in FSelValue before SetValue, so SliderChange sees the change as matching
// and previews it. A repeated click on the same glow level does nothing.
void TImageTrans_Form::SliderMouseUp(int slider, int X) {
  const int v = SliderClickValue(slider, X);
  if (slider == 3 && v == FSelValue) return;
  FSelValue = v;
  Slider(slider)->SetValue(v);
}

// While dragging, the value differs from FSelValue, so no preview runs and only the other sliders
// are reset. The preview for the drag comes from SliderStopTracking.
void TImageTrans_Form::SliderChange(int slider) {
  if (FAdornment_Init) return;
  if (Slider(slider)->Value() == FSelValue) ApplyEffectPreview(kSliders[slider].kind);
  NeutralOthers(slider);
}

void TImageTrans_Form::SliderStopTracking(int slider) {
  if (FAdornment_Init) return;
  ApplyEffectPreview(kSliders[slider].kind);
  NeutralOthers(slider);
}

// ---------------------------------------------------------------- keeping and history

void TImageTrans_Form::RecordTranOp(TImageTransType kind, int v1, int v2, int v3) {
  // Overwrites the kind's earlier values. Keeping the same kind twice therefore keeps only the
  // last values, and the replay applies them once.
  FTranImgOPList.Select[size_t(kind)] = true;
  FTranImgOPList.Value[size_t(kind)] = {v1, v2, v3};
}

// Button 5 records all four brightness-group kinds together, neutral ones included. The values are
// read before ResetSliders, which would set them back to neutral. After recording, the preview
// becomes the new base, the sliders go back to neutral and the preview joins the history.
void TImageTrans_Form::KeepGroup(int button) {
  switch (button) {
    case 3:
      RecordTranOp(ittSharpen, 10, Slider(0)->Value(), 0);
      break;
    case 5:
      RecordTranOp(ittBrightness, Slider(2)->Value(), 0, 0);
      RecordTranOp(ittContrast, Slider(7)->Value(), 0, 0);
      RecordTranOp(ittHSBAdjustring, Slider(1)->Value(), 0, 0);
      RecordTranOp(ittSaturation, Slider(9)->Value(), 0, 0);
      break;
    case 6:
      SetBoshasiValues();
      RecordTranOp(ittBboshasi, FBoshasiValue1, FBoshasiValue2, 0);
      break;
    case 7:
      RecordTranOp(ittNoise, Slider(4)->Value(), 0, 0);
      break;
    case 8:
      RecordTranOp(ittpixelization, Slider(5)->Value(), Slider(8)->Value(), ComboBox1->currentIndex());
      break;
    case 9:
      RecordTranOp(ittPosterize, Slider(6)->Value(), 0, 0);
      break;
    default:
      return;
  }
  FPre_adornment_Apply_Bitmap.Assign(&TargetImage_Change_PreView->Bitmap());
  FTran_Result_Ok = true;
  ResetSliders();
  PushHistoryImage();
}

void TImageTrans_Form::PushHistoryImage() {
  // The first push also stores the original view, so going back can always reach the untouched
  // picture. Each later push appends one kept preview.
  if (preImgList->Count() == 0) preImgList->AddItem(&Image_Change_PreView->Bitmap(), {}, 0, 0);
  preImgList->AddItem(&TargetImage_Change_PreView->Bitmap(), {}, 0, 0);
  pre_btn->setEnabled(true);
}

// Moves the newest kept picture onto the forward list and shows the one before it. The back list
// never drops below one entry. FTran_Result_Ok is cleared whether or not a step was taken, so a
// save after this asks first.
void TImageTrans_Form::pre_btnClick() {
  if (preImgList->Count() > 1) {
    nextImgList->AddItem(preImgList->Last()->Image()->Bitmap(), {}, 0, 0);
    preImgList->DeleteItem(preImgList->Count() - 1);
    TargetImage_Change_PreView->Bitmap().Assign(preImgList->Last()->Image()->Bitmap());
    next_btn->setEnabled(true);
  }
  FTran_Result_Ok = false;
}

// Moves the newest forward picture back onto the back list and shows it, and clears
// FTran_Result_Ok as going back does.
void TImageTrans_Form::next_btnClick() {
  if (nextImgList->Count() > 0) {
    preImgList->AddItem(nextImgList->Last()->Image()->Bitmap(), {}, 0, 0);
    nextImgList->DeleteItem(nextImgList->Count() - 1);
    TargetImage_Change_PreView->Bitmap().Assign(preImgList->Last()->Image()->Bitmap());
  }
  FTran_Result_Ok = false;
}

// Starts over: drops the recorded effects, puts the original back as both base and preview, and
// empties the history. FTran_Result_Ok is set, so a save right after goes ahead without asking and
// replays no effects.
void TImageTrans_Form::Button1Click() {
  ResetTranOps();
  FPre_adornment_Apply_Bitmap.Assign(&Image_Change_PreView->Bitmap());
  TargetImage_Change_PreView->Bitmap().Assign(&Image_Change_PreView->Bitmap());
  FTran_Result_Ok = true;
  preImgList->Clear();
  nextImgList->Clear();
  pre_btn->setEnabled(false);
  next_btn->setEnabled(false);
}

// ---------------------------------------------------------------- replay and endings

bool TImageTrans_Form::ApplyTranOps() { return Replay(Fadornment_Apply_Bitmap); }

// Returns false only when a replay is already running. It counts the selected kinds to size the
// progress bar. With none, the result is a plain copy of source, and the copy is skipped when
// source is the result bitmap itself, as from ApplyTranOps. Kinds run in kReplayOrder whatever
// order they were kept in: keeping noise and then brightness still applies brightness first.
bool TImageTrans_Form::Replay(const gr32::TBitmap32& source) {
  if (FReplaying) return false;
  FReplaying = true;
  int kinds = 0;
  for (TImageTransType k : kReplayOrder) kinds += FTranImgOPList.Select[size_t(k)] ? 1 : 0;
  auto progress = std::make_unique<TVM_ProgressBar_Form>(this);
  // The dialog takes no second command while the picture is made; the progress window's close
  // enables it again, and so does the end of the replay whatever happens.
  struct TDone {
    // The destructor runs on every way out of Replay, an exception from BitmapTranWork included,
    // so the progress window closes, the dialog is enabled again, FReplaying is cleared and the
    // step count goes back to 0.
    TImageTrans_Form* form;
    std::unique_ptr<TVM_ProgressBar_Form>& progress;
    ~TDone() {
      if (progress) progress->close();
      progress.reset();
      form->setEnabled(true);
      form->FReplaying = false;
      form->Fadornment_Apply_Count = 0;
    }
  } done{this, progress};
  setEnabled(false);
  // Fadornment_Apply_Count is 0 here, because the end of each replay resets it. The maximum is at
  // least 1, so a replay with no kinds still has a range.
  progress->ProgressBar1->SetMin(Fadornment_Apply_Count);
  progress->ProgressBar1->SetMax(std::max(kinds, 1));
  FLastProgressMax = progress->ProgressBar1->Max();
  progress->show();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (kinds == 0) {
    if (&source != &Fadornment_Apply_Bitmap) Fadornment_Apply_Bitmap.Assign(&source);
  } else {
    // The picture goes once into a class-library work bitmap, which every kind changes in
    // place, and comes back once at the end: one full-size copy at a time besides the
    // picture, and no conversion between two kinds.
    vcl::TBitmap work;
    work.Assign(&source);
    Fadornment_Apply_Bitmap.SetSize(0, 0);
    for (TImageTransType k : kReplayOrder) {
      if (!FTranImgOPList.Select[size_t(k)]) continue;
      ++Fadornment_Apply_Count;
      progress->ProgressBar1->SetPosition(Fadornment_Apply_Count);
      // The bar shows the step that runs now, and the windows repaint.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      const auto& v = FTranImgOPList.Value[size_t(k)];
      VM_DM->BitmapTranWork(k, work, v[0], v[1], v[2]);
      // OnReplayStep, when set, receives the 1-based number of the step just finished.
      if (OnReplayStep) OnReplayStep(Fadornment_Apply_Count);
    }
    Fadornment_Apply_Bitmap.Assign(&work);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  progress->ProgressBar1->SetPosition(0);
  return true;
}

// When nothing has been kept since the last show or history move, the user is asked first. A true
// answer from MsgBox returns false, so the save or preview stops and editing goes on. Otherwise
// the replay runs on the opened picture; with no picture open it reads an empty bitmap.
bool TImageTrans_Form::PrepareResult() {
  if (!FTran_Result_Ok &&
      VM_DM->MsgBox(
          TVM_DM::_T(QStringLiteral("이미지에 변경된 부분이 없거나, \"적용값저장\"버튼을 누르지 않으셨습니다."
                                    "\r\r편집작업을 계속 하시겠습니까?")),
          QString(), moYesno))
    return false;
  // The last result goes first; the replay reads the opened picture itself and writes its
  // result here, so no third full-size copy is made on the way.
  Fadornment_Apply_Bitmap.SetSize(0, 0);
  const gr32::TBitmap32 none;
  return Replay(VM_DM->FOpenImage_Temp ? *VM_DM->FOpenImage_Temp : none);
}

// Writes the replayed picture over the opened file's path. FResult is set only after a successful
// write, so closeEvent passes the picture on only then.
void TImageTrans_Form::N1Click() {
  if (FReplaying || !PrepareResult()) return;
  // The file keeps its own format; a name without a writer is refused and left as it was.
  if (!WritePictureByExtension(VM_DM->getFilePath(), Fadornment_Apply_Bitmap, kSaveJpegQuality,
                               VM_DM->getFilePath())) {
    VM_DM->MsgBox(QStringLiteral("지원하지 않는 포맷입니다. 변환이 실패하였습니다."), QString(), moOK);
    return;
  }
  FResult = true;
  close();
}

// Passes the replayed picture to OpenImageFile with toSave, then sets FResult and closes.
void TImageTrans_Form::N2Click() {
  if (FReplaying || !PrepareResult()) return;
  VM_DM->OpenImageFile(&Fadornment_Apply_Bitmap, toSave);
  FResult = true;
  close();
}

// Sends the replayed picture to the preview window. A visible window is refreshed through its
// Button1Click, and a hidden one is shown maximized. FResult is not set, so closing afterwards
// leaves the full view as it is.
void TImageTrans_Form::preview_saveClick() {
  if (FReplaying || !PrepareResult() || !VM_Preview_Form) return;
  VM_Preview_Form->Pre_ImgView->Bitmap().Assign(&Fadornment_Apply_Bitmap);
  if (VM_Preview_Form->isVisible())
    VM_Preview_Form->Button1Click();
  else
    VM_Preview_Form->showMaximized();
}

}  // namespace viewer
