// The main window on two monitors: the second lies below the first (its top is not 0) and is
// narrower. The application runs on offscreen screens described by a configuration file.
#include <QApplication>
#include <QScreen>
#include <memory>

#include "MainWindowFixture.h"
#include "viewer/VM_TopFullPath_Unit.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

class TwoMonitors : public ::testing::Environment {
public:
  void SetUp() override {
    static char name[] = "main_window_monitor_tests";
    static char option[] = "-platform";
    static std::string platform = std::string("offscreen:configfile=") + VM_TWO_MONITORS;
    static char* argv[] = {name, option, platform.data(), nullptr};
    static int argc = 3;
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QApplication> app;
};
::testing::Environment* const kTwoMonitors = ::testing::AddGlobalTestEnvironment(new TwoMonitors);

const QRect kPrimary(0, 0, 1600, 1000);
const QRect kBelow(200, 1000, 1280, 800);

TEST_F(MainWindowTest, TheMonitorsAreThere) {
  QList<QRect> monitors;
  for (QScreen* s : QGuiApplication::screens()) monitors << s->geometry();
  EXPECT_EQ(monitors.size(), 2);
  EXPECT_TRUE(monitors.contains(kPrimary));
  EXPECT_TRUE(monitors.contains(kBelow));
}

TEST_F(MainWindowTest, AWindowBelongsToTheMonitorHoldingMostOfIt) {
  const struct {
    QRect window;
    QRect monitor;
  } cases[] = {
      {QRect(100, 100, 900, 600), kPrimary},  {QRect(300, 1100, 900, 600), kBelow},
      {QRect(1000, 850, 931, 604), kBelow},  // its top-left corner is on the primary one
      {QRect(1000, 700, 931, 604), kPrimary}, {QRect(100, 1500, 50, 50), kBelow},  // on none: the nearest
      {QRect(1700, 500, 50, 50), kPrimary},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TVM_Main_Form::MonitorOf(c.window)->geometry(), c.monitor)
        << c.window.x() << "," << c.window.y();
}

TEST_F(MainWindowTest, FirstShowCentresOnTheMonitorTheWindowIsOn) {
  vmtest::Store("Top", 1300);  // left not stored: centred on the monitor below
  Start();
  EXPECT_EQ(Main()->frameGeometry().topLeft(), QPoint(kBelow.left() + (1280 - 931) / 2, 1300));
  EXPECT_EQ(Main()->size(), QSize(931, 604));
}

TEST_F(MainWindowTest, FullScreenAndTheControlBarOnTheMonitorBelow) {
  Start();
  ASSERT_NE(VM_MenuBar_Form, nullptr);
  TVM_MenuBar_Form& bar = *VM_MenuBar_Form;
  Main()->findChild<TTimer*>("Timer1")->OnTimer(nullptr);
  Main()->move(300, 1100);
  VM_DM->N23Click(nullptr);
  VM_DM->FullSize_ShortCutClick(nullptr);
  QWidget* view = Main()->FullView_Form();
  EXPECT_EQ(view->geometry(), kBelow);
  EXPECT_EQ(view->screen()->geometry(), kBelow);
  // The bar over the bottom of that monitor, not measured from the top of the desktop.
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.pos(), QPoint(kBelow.left() + (1280 - 668) / 2, kBelow.bottom() + 1 - 32 - 20));
  // An image opening in full screen shows its path across the top of that monitor.
  ASSERT_NE(Vm_TopFullPath_Form, nullptr);
  VM_DM->SetFullSizeFilename_Op(true);
  const QString image = ImageFile();
  VM_DM->OpenImage(image, nullptr, toOpen);
  EXPECT_TRUE(Vm_TopFullPath_Form->isVisible());
  EXPECT_EQ(Vm_TopFullPath_Form->geometry(), QRect(kBelow.left(), kBelow.top(), kBelow.width(), 29));
  EXPECT_EQ(Vm_TopFullPath_Form->top_panel->text(), image);
  VM_DM->FullSize_ShortCutClick(nullptr);
  EXPECT_FALSE(Vm_TopFullPath_Form->isVisible()) << "a presentation switch hides it";
  EXPECT_EQ(Main()->x(), 300) << "back where it was";
  EXPECT_FALSE(view->isWindow());
}

}  // namespace
