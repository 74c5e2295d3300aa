// Stepping through the browser list's images: order, wrap-around, skipping, giving up, the
// empty list, the step guard and the slideshow.
#include <gtest/gtest.h>

#include <QFile>

#include "BrowserFixture.h"
#include "rtl/Exceptions.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_Navigation.h"

using namespace viewer;
using vmtest::BrowserTest;

namespace {
class Navigation : public BrowserTest {
protected:
  // ".." sub/ a.jpg b.txt c.png d.jpg e.gif, in name order.
  void MakeFolder() {
    PutDir("sub");
    a = PutImage("a.jpg");
    Put("b.txt");
    c = PutImage("c.png");
    d = PutImage("d.jpg");
    e = Put("e.gif", "GIF89a");
    Browse(dir);
  }
  QString Step(TImagePreAndNext step, const QString& from) {
    List().setSelectedFileNames({from});
    host.opened.clear();
    PreAndNext(step);
    return host.opened.value(0);
  }
  QString a, c, d, e;
};
}  // namespace

TEST_F(Navigation, StepsFollowTheListOrderSkipOtherEntriesAndWrap) {
  MakeFolder();
  QFile::remove(d);  // still listed, gone from the disk
  struct {
    TImagePreAndNext step;
    QString* from;
    QString* expected;
  } cases[] = {
      {ipnNext, &a, &c},  {ipnNext, &c, &e},  // d has gone
      {ipnNext, &e, &a},                      // wraps past "..", sub and b.txt
      {ipnPre, &c, &a},   {ipnPre, &a, &e},   // wraps backwards
      {ipnStart, &e, &a}, {ipnEnd, &a, &e},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(Step(t.step, *t.from), *t.expected) << int(t.step) << " from " << t.from->toStdString();
    EXPECT_FALSE(VM_DM->FImageOpening);
  }
  // The order is the list's: sorted by name descending, next from e goes to c.
  List().setSort(shell::SortKey::Name, Qt::DescendingOrder);
  EXPECT_EQ(Step(ipnNext, e), c);
}

TEST_F(Navigation, OneImageOpensItselfAgain) {
  a = PutImage("only.png");
  Browse(dir);
  EXPECT_EQ(Step(ipnNext, a), a);
  EXPECT_EQ(Step(ipnPre, a), a);
}

TEST_F(Navigation, AFolderWithoutImagesGivesUpAndEmptiesTheView) {
  PutDir("x");
  PutDir("y");
  Put("readme.txt");
  Browse(dir);
  for (TImagePreAndNext step : {ipnNext, ipnPre, ipnStart, ipnEnd}) {
    host.calls.clear();
    List().setSelectedIndex(1);
    PreAndNext(step);
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_TRUE(host.calls.contains("ClearViewBitmap")) << int(step);
    EXPECT_TRUE(host.calls.contains("SetToolButton 1")) << int(step);
    EXPECT_EQ(VM_Main_Form->windowTitle(), TVM_DM::_T("벰믹"));
    EXPECT_FALSE(VM_DM->FImageOpening);
  }
}

TEST_F(Navigation, AListWithoutFilesEndsTheStepAtOnce) {
  Browse(PutDir("empty"));  // only the parent entry
  for (TImagePreAndNext step : {ipnNext, ipnPre, ipnStart, ipnEnd}) {
    host.calls.clear();
    PreAndNext(step);
    EXPECT_FALSE(host.calls.contains("ClearViewBitmap")) << int(step);  // the view stays
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_FALSE(VM_DM->FImageOpening);
  }
}

TEST_F(Navigation, TheGuardIsReleasedWhenOpeningFails) {
  MakeFolder();
  host.onOpen = [](const QString&) { throw rtl::EFOpenError("Cannot open file"); };
  List().setSelectedFileNames({a});
  EXPECT_THROW(PreAndNext(ipnNext), rtl::EFOpenError);
  EXPECT_FALSE(VM_DM->FImageOpening);
  // Steps still work afterwards, and the next one goes on past the file that failed.
  host.onOpen = {};
  EXPECT_EQ(Step(ipnNext, a), d);
  EXPECT_EQ(Step(ipnNext, a), c) << "a step that worked is not remembered";
}

TEST_F(Navigation, PreviousAndNextActOnlyInTheImageViewsAndAHandStepEndsTheSlideshow) {
  MakeFolder();
  List().setSelectedFileNames({a});
  NextImage_ShortCut();  // the browser is on show
  EXPECT_TRUE(host.opened.isEmpty());
  VM_Main_Form->SetMainView(mfsFull);
  VM_DM->AutoViewing_Timer->SetInterval(2000);
  VM_DM->AutoViewing_Timer->SetEnabled(true);
  NextImage_ShortCut();
  EXPECT_EQ(host.opened, QStringList({c}));
  EXPECT_TRUE(host.calls.contains("RBLayerInit"));
  EXPECT_FALSE(VM_DM->AutoViewing_Timer->Enabled());
  // A step already running refuses the next one.
  VM_DM->FImageOpening = true;
  PreImage_ShortCut();
  EXPECT_EQ(host.opened.size(), 1);
  VM_DM->FImageOpening = false;
  // The slideshow's tick steps on and keeps the slideshow going (the open re-arms it).
  VM_DM->AutoViewing_Timer->SetEnabled(true);
  host.onOpen = [](const QString&) {
    VM_DM->AutoViewing_Timer->SetEnabled(true);
    VM_DM->FAuto_Viewing = false;
  };
  VM_DM->AutoViewing_TimerTimer(VM_DM->AutoViewing_Timer);
  EXPECT_EQ(host.opened.last(), d);
  EXPECT_TRUE(VM_DM->AutoViewing_Timer->Enabled());
  // First and last do not look at the view.
  VM_Main_Form->SetMainView(mfsNor);
  StartImage_ShortCut();
  EXPECT_EQ(host.opened.last(), a);
  EXPECT_TRUE(host.calls.contains("PreviewInit"));
}

TEST_F(Navigation, TheBrowserFollowsTheFileOnShow) {
  const QString other = PutDir("other");
  const QString pic = other + "/p.png";
  QImage(4, 4, QImage::Format_RGB32).save(pic);
  PutImage("here.png");
  Browse(dir);
  FolderSearch_Path(fstOpen, pic);
  EXPECT_EQ(Form().ListPath(), other + "/");
  EXPECT_EQ(Form().ShellTree->selectedFolder(), other);
  EXPECT_EQ(List().selectedFileNames(), QStringList({pic}));
  FolderSearch_Path(fstOpen, other + "/missing.png");  // no such file: nothing happens
  EXPECT_EQ(Form().ListPath(), other + "/");
  VM_DM->FFolderSearch_StartPath = dir + "/";
  FolderSearch_Path(fstInit, pic);
  EXPECT_EQ(Form().ListPath(), dir + "/");
}
