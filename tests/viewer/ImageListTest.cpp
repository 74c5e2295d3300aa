// Image lists, undo and redo, the crop question, and toReset on the tool dialogs' lists.
#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>
#include <functional>

#include "ImageCoreFixture.h"
#include "rtl/Exceptions.h"
#include "viewer/NewImageList.h"

using namespace viewer;
using vmtest::ImageCoreTest;
using vmtest::PixelsOf;

namespace {

TEST(NewImageList, EntriesOwnDeepCopiesAndBadIndexesChangeNothing) {
  gr32::TBitmap32 b;
  vmtest::FillPattern(b, 3, 2);
  TTNewImageList list;
  list.AddItem(&b, QStringLiteral("/p/a.png"), 30, 20);
  list.AddItem(nullptr, QString(), 0, 0);
  const std::vector<uint32_t> before = PixelsOf(b);
  b.SetPixel(0, 0, 0);
  b.Rotate90();
  EXPECT_EQ(PixelsOf(*list.GetItem(0)->Image()->Bitmap()), before);
  EXPECT_EQ(list.GetItem(0)->Name(), QStringLiteral("/p/a.png"));
  EXPECT_EQ(list.GetItem(0)->Ori_Width(), 30);
  EXPECT_EQ(list.GetItem(0)->Ori_Height(), 20);
  EXPECT_TRUE(list.GetItem(1)->Image()->Bitmap()->Empty());

  for (int bad : {-1, 2}) {
    EXPECT_THROW(list.GetItem(bad), rtl::EListError);
    EXPECT_THROW(list.DeleteItem(bad), rtl::EListError);
  }
  EXPECT_EQ(list.Count(), 2);
  list.DeleteItem(0);
  EXPECT_TRUE(list.GetItem(0)->Image()->Bitmap()->Empty());
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Last(), nullptr);
}

// A file entry that reads a w x h pattern (its "file") and counts the reads.
struct CountingFile {
  int w, h;
  int reads = 0;
  std::unique_ptr<TNewImageItem> Item(const QString& path) {
    return TNewImageItem::FromFile(path, w, h, [this](const QString&, gr32::TBitmap32& b) {
      ++reads;
      vmtest::FillPattern(b, w, h);
    });
  }
  std::vector<uint32_t> Pixels() const {
    gr32::TBitmap32 b;
    vmtest::FillPattern(b, w, h);
    return PixelsOf(b);
  }
};

struct BudgetOf {
  explicit BudgetOf(size_t bytes) : old(TNewImageHolder::SetPixelBudget(bytes)) {}
  ~BudgetOf() { TNewImageHolder::SetPixelBudget(old); }
  size_t old;
};

const gr32::TBitmap32& Read(const TNewImageItem& e) { return *e.Image()->Bitmap(); }

TEST(NewImageList, FileEntriesReadOnFirstUseAndCopiesShareUntilOneChanges) {
  CountingFile file{4, 3};
  const std::unique_ptr<TNewImageItem> a = file.Item(QStringLiteral("/p/a.png"));
  EXPECT_EQ(file.reads, 0);
  EXPECT_FALSE(a->Image()->Held());
  EXPECT_EQ(a->Ori_Width(), 4);
  EXPECT_EQ(a->Name(), QStringLiteral("/p/a.png"));

  TTNewImageList dialog;
  dialog.AddShared(*a);
  EXPECT_EQ(PixelsOf(Read(*dialog.GetItem(0))), file.Pixels());
  EXPECT_EQ(PixelsOf(Read(*a)), file.Pixels());
  EXPECT_EQ(file.reads, 1) << "one read serves both copies";
  EXPECT_TRUE(a->Image()->SharesWith(*dialog.GetItem(0)->Image()));

  // Changing the copy leaves the source as read, and the changed pixels are the copy's own.
  dialog.GetItem(0)->Image()->Bitmap()->SetPixel(0, 0, 0xFF123456u);
  EXPECT_FALSE(a->Image()->SharesWith(*dialog.GetItem(0)->Image()));
  EXPECT_EQ(PixelsOf(Read(*a)), file.Pixels());
  EXPECT_EQ(Read(*dialog.GetItem(0)).Pixel(0, 0), 0xFF123456u);
  EXPECT_TRUE(a->Image()->FromFile());
  EXPECT_FALSE(dialog.GetItem(0)->Image()->FromFile());

  // A lossless step keeps a copy re-readable: dropped and read again, it is turned again,
  // while the entry it was shared with stays unturned.
  dialog.AddShared(*a);
  dialog.GetItem(1)->Image()->Apply([](gr32::TBitmap32& b) { b.Rotate90(); });
  gr32::TBitmap32 turned;
  vmtest::FillPattern(turned, 4, 3);
  turned.Rotate90();
  EXPECT_EQ(PixelsOf(Read(*dialog.GetItem(1))), PixelsOf(turned));
  EXPECT_EQ(PixelsOf(Read(*a)), file.Pixels());
  {
    BudgetOf none(0);  // only the most recent stays
    Read(*a);
    EXPECT_FALSE(dialog.GetItem(1)->Image()->Held());
    EXPECT_EQ(PixelsOf(Read(*dialog.GetItem(1))), PixelsOf(turned));
    EXPECT_FALSE(a->Image()->Held());
  }
  EXPECT_EQ(Read(*dialog.GetItem(0)).Pixel(0, 0), 0xFF123456u) << "changed pixels are never dropped";
}

TEST(NewImageList, TheBudgetDropsTheLeastRecentlyReadAndKeepsChangedPictures) {
  CountingFile file{10, 10};
  BudgetOf two(2 * 10 * 10 * 4);
  TTNewImageList list;
  for (const char* n : {"a", "b", "c", "d"}) list.Add(file.Item(QString::fromLatin1(n)));
  gr32::TBitmap32 undo;
  vmtest::FillPattern(undo, 10, 10);
  list.AddItem(&undo, {}, 0, 0);  // an undo entry: no file behind it
  auto held = [&] {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += list.GetItem(i)->Image()->Held() ? '1' : '0';
    return s;
  };
  Read(*list.GetItem(0));
  Read(*list.GetItem(1));
  Read(*list.GetItem(0));  // b is now the least recent
  Read(*list.GetItem(2));
  EXPECT_EQ(held(), "10101");
  EXPECT_EQ(TNewImageHolder::HeldPixelBytes(), size_t(2 * 400));

  // A changed picture leaves the budget and stays; the others go on taking turns.
  list.GetItem(2)->Image()->Bitmap()->SetPixel(1, 1, 0xFF000001u);
  Read(*list.GetItem(3));
  Read(*list.GetItem(1));
  EXPECT_EQ(held(), "01111");
  EXPECT_EQ(Read(*list.GetItem(2)).Pixel(1, 1), 0xFF000001u);
  EXPECT_EQ(PixelsOf(Read(*list.GetItem(4))), PixelsOf(undo));
  EXPECT_EQ(file.reads, 5);
  list.Clear();
  EXPECT_EQ(TNewImageHolder::HeldPixelBytes(), 0u);
}

class Undo : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    Present(mfsFull);
    vmtest::FillPattern(loaded, 4, 3);
    vmtest::SavePng(loaded, Path("a.png"));
    VM_DM->OpenImage(Path("a.png"), nullptr, toOpen);
  }
  void Do(TTransOption t) { VM_DM->RotateBitmap(view.bitmap, t, false, true); }
  std::vector<uint32_t> Turned(std::initializer_list<TTransOption> steps) {
    gr32::TBitmap32 b;
    b.Assign(&loaded);
    for (TTransOption t : steps) {
      if (t == toRotate90) b.Rotate90();
      if (t == toFlipHorz) b.FlipHorz();
      if (t == toFlipVert) b.FlipVert();
    }
    return PixelsOf(b);
  }
  gr32::TBitmap32 loaded;
};

TEST_F(Undo, UndoWalksBackToTheLoadedImageAndStopsThere) {
  QToolButton* undo = VM_Main_Form->findChild<QToolButton*>(QStringLiteral("ToolButton21"));
  ASSERT_NE(undo, nullptr);
  undo->setEnabled(false);
  Do(toRotate90);
  Do(toRotate90);
  ASSERT_EQ(VM_DM->FUndoImgList->Count(), 3);
  EXPECT_TRUE(undo->isEnabled());
  VM_DM->ImgUndoRedo(urUndo);
  EXPECT_EQ(PixelsOf(view.bitmap), Turned({toRotate90}));
  VM_DM->ImgUndoRedo(urUndo);
  EXPECT_EQ(PixelsOf(view.bitmap), PixelsOf(loaded));
  EXPECT_EQ(view.bitmap.Width(), 4);
  const int inits = view.previewInits;
  VM_DM->ImgUndoRedo(urUndo);  // nothing left to undo
  EXPECT_EQ(PixelsOf(view.bitmap), PixelsOf(loaded));
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 1);
  EXPECT_EQ(VM_DM->FRedoImgList->Count(), 2);
  EXPECT_EQ(view.previewInits, inits + 1) << "the navigator is rebuilt in the image view";

  VM_DM->ImgUndoRedo(urRedo);
  VM_DM->ImgUndoRedo(urRedo);
  EXPECT_EQ(PixelsOf(view.bitmap), Turned({toRotate90, toRotate90}));
  VM_DM->ImgUndoRedo(urRedo);  // nothing left to redo
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 3);
  EXPECT_EQ(PixelsOf(*VM_DM->FUndoImgList->Last()->Image()->Bitmap()), PixelsOf(view.bitmap));
}

TEST_F(Undo, ANewEditKeepsTheRedoStates) {
  Do(toFlipHorz);
  VM_DM->ImgUndoRedo(urUndo);
  Do(toFlipVert);
  VM_DM->ImgUndoRedo(urRedo);
  EXPECT_EQ(PixelsOf(view.bitmap), Turned({toFlipHorz}));
  VM_DM->ImgUndoRedo(urUndo);
  EXPECT_EQ(PixelsOf(view.bitmap), Turned({toFlipVert}));
}

TEST_F(Undo, ACropAndItsUndo) {
  view.selected = true;
  view.location = QRectF(0.6, 0.4, 2.2, 1.8);  // rounds to columns 1..2, rows 0..1
  VM_DM->SetRectCut(ctRectCut);
  VM_DM->FUndoImgList->AddItem(&view.bitmap, {}, 0, 0);  // as the view does on release
  ASSERT_EQ(view.bitmap.Width(), 2);
  ASSERT_EQ(view.bitmap.Height(), 2);
  EXPECT_EQ(view.bitmap.Pixel(0, 0), loaded.Pixel(1, 0));
  EXPECT_EQ(view.bitmap.Pixel(1, 1), loaded.Pixel(2, 1));
  EXPECT_FALSE(view.selected) << "the band is removed";
  VM_DM->ImgUndoRedo(urUndo);
  EXPECT_EQ(PixelsOf(view.bitmap), PixelsOf(loaded));
}

// The first entry holds no copy of the picture while the view's pixels are still it; every kind
// of change makes the copy first, so undo comes back to the picture as opened.
TEST_F(Undo, TheOpenedPictureIsCopiedOnlyBeforeItsFirstChange) {
  const std::function<void()> edits[] = {
      [this] { Do(toRotate90); },
      [this] {
        view.selected = true;
        view.location = QRectF(1, 1, 2, 1);
        VM_DM->SetRectCut(ctRectCut);
      },
      [] {
        QImage shot(7, 5, QImage::Format_RGB32);
        shot.fill(Qt::green);
        QGuiApplication::clipboard()->setImage(shot);
        VM_DM->N66Click(nullptr);
      },
  };
  for (size_t i = 0; i < std::size(edits); ++i) {
    SCOPED_TRACE(i);
    VM_DM->OpenImage(Path("a.png"), nullptr, toOpen);
    ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
    EXPECT_TRUE(VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()->Empty()) << "no copy yet";
    edits[i]();
    ASSERT_NE(PixelsOf(view.bitmap), PixelsOf(loaded)) << "the edit changed the picture";
    EXPECT_EQ(PixelsOf(*VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()), PixelsOf(loaded));
    Do(toFlipHorz);
    while (VM_DM->FUndoImgList->Count() > 1) VM_DM->ImgUndoRedo(urUndo);
    EXPECT_EQ(PixelsOf(view.bitmap), PixelsOf(loaded));
  }

  // A save needs no copy, and writes what it wrote when the copy was made at the open.
  VM_DM->OpenImage(Path("a.png"), nullptr, toOpen);
  VM_DM->OpenImage(Path("shown.png"), &view.bitmap, toSave);
  EXPECT_TRUE(VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()->Empty());
  VM_DM->OpenImage(Path("opened.png"), &loaded, toSave);
  EXPECT_EQ(vmtest::ReadFile(dir + "shown.png"), vmtest::ReadFile(dir + "opened.png"));
}

TEST_F(Undo, TheCropQuestionIsAskedOnceBeforeTheNextOpen) {
  vmtest::SavePng(loaded, Path("b.png"));
  const QString question = QStringLiteral("MsgBox(현재 잘라낸 이미지를 저장하시겠습니까?, 2)");
  int saveDialogs = 0;
  VM_DM->ImageSave_Dialog.OnExecute = [&](viewer::TFileDialog&) {
    ++saveDialogs;
    return false;
  };
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    vmtest::CallLog().clear();
    saveDialogs = 0;
    msgBoxAnswer = yes;
    Do(toRotate90);
    view.cutState = true;
    VM_DM->OpenImage(Path("b.png"), nullptr, toOpen);
    EXPECT_EQ(vmtest::CallLog().count(question), 1);
    EXPECT_EQ(saveDialogs, yes ? 1 : 0) << "Save As of the cropped picture";
    EXPECT_FALSE(view.cutState);
    VM_DM->OpenImage(Path("a.png"), nullptr, toOpen);
    EXPECT_EQ(vmtest::CallLog().count(question), 1);
  }
  // Without an edit on the stack there is nothing to lose, yet the flag is cleared.
  view.cutState = true;
  VM_DM->CutQuestion();
  EXPECT_FALSE(view.cutState);
}

TEST_F(Undo, AGifKeepsNoUndoEntries) {
  VM_DM->FOrijinal_FilePath = Path("anim.GIF");
  Do(toRotate90);
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 1);
}

// toReset gives each picture of a tool dialog's list its own source, not the last pre-loaded one.
TEST_F(Undo, ResetGivesEachEntryItsOwnSource) {
  gr32::TBitmap32 a, b;
  vmtest::FillPattern(a, 3, 2);
  vmtest::Plain(b, 5, 5, gr32::clRed32);
  vmtest::SaveBmp(a, Path("a.bmp"));
  vmtest::SaveBmp(b, Path("b.bmp"));
  VM_DM->FSubOrijinalImgList->Clear();
  for (const char* f : {"a.bmp", "b.bmp"}) VM_DM->OpenImage(Path(f), nullptr, toTempImage);
  VM_DM->ToolImagesGathered();
  // The dialog's own copies, as it makes them.
  TTNewImageList dialog;
  for (int i = 0; i < 2; ++i) {
    TNewImageItem* e = VM_DM->FSubOrijinalImgList->GetItem(i);
    dialog.AddItem(e->Image()->Bitmap(), e->Name(), e->Ori_Width(), e->Ori_Height());
  }
  VM_DM->RotateBitmapList(dialog, toRotate90);
  VM_DM->RotateBitmapList(dialog, toReset);
  EXPECT_EQ(PixelsOf(*dialog.GetItem(0)->Image()->Bitmap()), PixelsOf(a));
  EXPECT_EQ(PixelsOf(*dialog.GetItem(1)->Image()->Bitmap()), PixelsOf(b));

  // One picture of the list, by its name; a file no longer pre-loaded is read again.
  gr32::TBitmap32 one;
  one.Assign(&b);
  VM_DM->RotateBitmap(one, toReset, false, false, Path("a.bmp"));
  EXPECT_EQ(PixelsOf(one), PixelsOf(a));
  VM_DM->FSubOrijinalImgList->Clear();
  VM_DM->RotateBitmap(one, toReset, false, false, Path("b.bmp"));
  EXPECT_EQ(PixelsOf(one), PixelsOf(b));
  // Without a name: the last pre-loaded picture.
  VM_DM->RotateBitmap(one, toReset, false, false);
  EXPECT_EQ(PixelsOf(one), PixelsOf(b));
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 1) << "the dialogs push no undo entries";
}

}  // namespace
