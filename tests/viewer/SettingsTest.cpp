// The settings store: defaults, read-back, setters.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "imaging/ImagingLimits.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "vcl/Graphics.h"
#include "viewer/VM_ImageLists.h"
#include "viewer/VM_NorView_Unit.h"
#include "win/SpecialFolders.h"

using namespace viewer;
using vmtest::StoredInt;
using vmtest::StoredString;

namespace {
// Adds nothing to ViewerTest; it groups these tests under one name.
class Settings : public vmtest::ViewerTest {};
}  // namespace

TEST_F(Settings, FreshProfileStartsFromTheDefaults) {
  Start();
  EXPECT_EQ(VM_DM->FImage_Viewing_Op, sstOrijinal);
  // The first slideshow interval is stored in milliseconds, 2000 by default, and written to the
  // store at start-up.
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op, 2000) << "a slideshow on a new machine advances";
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op3, 8000);
  EXPECT_TRUE(VM_DM->FOnlyImage_Op);
  EXPECT_EQ(VM_DM->FLinkFile_Op, kImageExtList);
  // The default start folder is the pictures folder with a trailing slash.
  EXPECT_EQ(VM_DM->FFolderSearch_StartPath, win::SHGetSpecialFolderPath(win::CSIDL_MYPICTURES) + "/");
  EXPECT_EQ(StoredInt("autoviewingsecond"), 2000);
  EXPECT_EQ(StoredString("", kContextMenuKey), kContextMenuClsid);
  // Values without a default are not invented.
  EXPECT_EQ(VM_DM->FMainFormInfo.width, 0);
  EXPECT_FALSE(VM_DM->FFormMaxImiz);
  EXPECT_FALSE(vmtest::StoredExists("Width"));
  EXPECT_EQ(VM_DM->FLsFileListSelectIndex, -1);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Settings, FirstStartKeepsWhatIsStored) {
  // Values stored before the first start are kept. An empty startFolder stays empty rather than
  // being replaced by the default folder.
  vmtest::Store("autoviewingsecond", 7000);
  vmtest::Store("onlyImage", 0);
  vmtest::Store("linkfilename", QStringLiteral(".JPG|"));
  vmtest::Store("startFolder", QString());
  Start();
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op, 7000);
  EXPECT_FALSE(VM_DM->FOnlyImage_Op);
  EXPECT_EQ(StoredString("linkfilename"), ".JPG|");
  EXPECT_TRUE(StoredString("startFolder").isEmpty());
  // The values that were missing still get their defaults.
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op1, 4000);
  EXPECT_EQ(StoredInt("viewingstyle"), 4);
}

TEST_F(Settings, ResetWritesEveryDefault) {
  Start();
  // RegInit writes every default to the store. Each entry below is checked by reading it back.
  VM_DM->RegInit();
  const struct {
    const char* name;
    int value;
  } ints[] = {{"startViewing", 0},
              {"onlyImage", 1},
              {"hideFile", 1},
              {"delAuto", 0},
              {"shelllistdbclick", 0},
              {"changeimagefolder", 0},
              {"lastviewstylebool", 1},
              {"lastsortstylebool", 1},
              {"LastSortSequenceBool", 1},
              {"shelllistviewstyle", 0},
              {"shelllistsortstyle", 0},
              {"bgcolor", 0},
              {"textcolor", 0},
              {"toolbar", 0},
              {"toolbarvisible", 1},
              {"toptoolbardisable", 1},
              {"alwaystop", 0},
              {"fullsizefilename", 1},
              {"autoviewingsecond", 2000},
              {"autoviewingsecond1", 4000},
              {"autoviewingsecond2", 6000},
              {"autoviewingsecond3", 8000},
              {"viewingstyle", 4},
              {"contextmenu", 1}};
  for (const auto& v : ints) EXPECT_EQ(StoredInt(v.name), v.value) << v.name;
  EXPECT_EQ(StoredString("linkfilename"), kImageExtList);
  // The default extension list splits into 37 parts at '|'.
  EXPECT_EQ(kImageExtList.split('|').size(), 37);
  EXPECT_EQ(StoredString("startFolder"), win::SHGetSpecialFolderPath(win::CSIDL_MYPICTURES) + "/");
  EXPECT_EQ(StoredString("", kContextMenuKey), kContextMenuClsid);
  // Values without a default stay unwritten (the list colour is stored by the first show).
  for (const char* name : {"Left", "Top", "Width", "Height"})
    EXPECT_FALSE(vmtest::StoredExists(name)) << name;
  // ... and read back into the fields.
  EXPECT_EQ(VM_DM->FImage_Viewing_Op, sstOrijinal);
  // The value comes from autoviewingsecond3 (8000), not from one of the other intervals.
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op3, 8000) << "the fourth interval is its own value";
  EXPECT_TRUE(VM_DM->FOnlyImage_Op);
  EXPECT_TRUE(VM_DM->FConTextMenu_Op);
}

TEST_F(Settings, ReadBackAfterTheControllerRestarts) {
  Start();
  VM_DM->SetMainFormInfo({12, 34, 1000, 700});
  VM_DM->SetFormMaxImize(true);
  VM_DM->SetImage_Viewing_Op(sstHeight);
  VM_DM->SetBGcolor_Op(0x0099FF);
  // Returning an invalid colour stands for a cancelled colour dialog.
  // SetBGcolorUser_Op(slbcCustom) then does not wait on the user, and the custom colour is set by
  // the next call.
  VM_NorView_Form->OnChooseColor = [](const QColor&) { return QColor(); };  // the colour dialog cancelled
  VM_DM->SetBGcolorUser_Op(slbcCustom);
  VM_DM->SetBGcolorUser_Color_Op(0x123456);
  VM_DM->SetDelAuto_Op(true);
  // The setter takes seconds and stores milliseconds, so 3 becomes 3000.
  VM_DM->SetAutoViewingSecond_Op(3);
  VM_DM->SetInitView_Op(voFullSize);
  VM_DM->SetLastSortStyle_Op(slstDate);
  VM_DM->SetFolderSerach_StartPath("/data/pictures/");
  VM_DM->SetLinkFIle_Op(".BMP|.GIF");
  VM_DM->SetToolbar_Visible_Op(true);
  VM_DM->SetConTextMenu_Op(false);
  EXPECT_EQ(StoredInt("autoviewingsecond"), 3000) << "the setter takes seconds";

  // The window goes first: at shutdown it would store its own bounds over those set here.
  delete viewer::VM_Main_Form;
  viewer::ShutdownViewer();
  // Clearing started lets Start run the whole start-up again, reading every field back from the
  // same store.
  started = false;
  Start();
  const TVM_DM& dm = *VM_DM;
  EXPECT_EQ(dm.FMainFormInfo.Left, 12);
  EXPECT_EQ(dm.FMainFormInfo.top, 34);
  EXPECT_EQ(dm.FMainFormInfo.width, 1000);
  EXPECT_EQ(dm.FMainFormInfo.Height, 700);
  EXPECT_TRUE(dm.FFormMaxImiz);
  EXPECT_EQ(dm.FImage_Viewing_Op, sstHeight);
  EXPECT_EQ(dm.FBGcolor_Op, 0x0099FF);
  EXPECT_EQ(dm.FBGcolorUser_Op, slbcCustom);
  EXPECT_EQ(dm.FBGColorUser_Color_Op, 0x123456);
  EXPECT_TRUE(dm.FDelAuto_Op);
  EXPECT_EQ(dm.FAutoViewingSecond_Op, 3000);
  EXPECT_EQ(dm.FInitView_Op, voFullSize);
  EXPECT_EQ(dm.FLastSortStyle_Op, slstDate);
  EXPECT_EQ(dm.FFolderSearch_StartPath, "/data/pictures/");
  EXPECT_EQ(dm.FLinkFile_Op, ".BMP|.GIF");
  EXPECT_TRUE(dm.FToolbar_Visible_Op);
  EXPECT_FALSE(dm.FConTextMenu_Op);
  // Turning the context menu off empties the handler key's value but keeps the key.
  EXPECT_EQ(StoredString("", kContextMenuKey), "") << "the handler key stays, emptied";
}

TEST_F(Settings, OutOfRangeOrdinalsAndWrongTypesLeaveTheField) {
  // 7, -1 and 2 fall outside their enums. The fields keep sstBigSize, slbcWhite and slstVariety,
  // and no error is reported for them. A text value under an integer key is reported once, naming
  // the key.
  vmtest::Store("viewingstyle", 7);
  vmtest::Store("bgcolor_seluser", -1);
  vmtest::Store("lastsortstyle", 2);
  vmtest::Store("startViewing", QStringLiteral("full"));  // a hand-edited store
  vmtest::Store("autoviewingsecond", 1500);
  Start();
  EXPECT_EQ(VM_DM->FImage_Viewing_Op, sstBigSize);
  EXPECT_EQ(VM_DM->FBGcolorUser_Op, slbcWhite);
  EXPECT_EQ(VM_DM->FLastSortStyle_Op, slstVariety);
  EXPECT_EQ(VM_DM->FInitView_Op, voBigSize);
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op, 1500) << "the settings after the bad value still load";
  // Only the wrong type raises an error; the out-of-range values pass silently.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("startViewing")) << errors[0].toStdString();
}

TEST_F(Settings, ListStyleAndSortWriteOnlyWhileRemembered) {
  Start();
  // With remembering off, the menu changes below update the fields but write none of the stored
  // keys.
  VM_DM->SetLastViewStyleBool_Op(false);
  VM_DM->SetLastSortStyleBool_Op(false);
  VM_DM->SetLastSortSequenceBool_Op(false);
  const int sequence = StoredInt("SortSequence");
  Item("N106")->trigger();
  Item("mnuSortDate1")->trigger();
  Item("mnuSortDesc1")->trigger();
  EXPECT_EQ(StoredInt("shelllistviewstyle"), 0) << "the default stays";
  EXPECT_EQ(StoredInt("shelllistsortstyle"), 0);
  EXPECT_EQ(StoredInt("SortSequence"), sequence);
  EXPECT_EQ(VM_DM->FFileListView_Op, vstReport);
  EXPECT_EQ(VM_DM->FSortStyle_Op, slstDate);
  // Descending gives FSortSequence_Op 1, but the stored SortSequence stays at its earlier value.
  EXPECT_EQ(VM_DM->FSortSequence_Op, 1);

  VM_DM->SetLastViewStyleBool_Op(true);
  VM_DM->SetLastSortStyleBool_Op(true);
  VM_DM->SetLastSortSequenceBool_Op(true);
  // With remembering on, thumbnails store code 0, size sorting stores slstSize and ascending
  // stores 0.
  Item("N109")->trigger();
  Item("shSortSize")->trigger();
  Item("mnuSortAsc1")->trigger();
  EXPECT_EQ(StoredInt("shelllistviewstyle"), 0) << "thumbnails are code 0";
  EXPECT_EQ(StoredInt("shelllistsortstyle"), slstSize);
  EXPECT_EQ(StoredInt("SortSequence"), 0);
  VM_DM->SetLastViewStyle_Op(vstSmallIcon);
  EXPECT_EQ(StoredInt("lastviewstyle"), 2);
  // vstList has code -1, so nothing is written and the earlier 2 remains.
  VM_DM->SetLastViewStyle_Op(vstList);
  EXPECT_EQ(StoredInt("lastviewstyle"), 2) << "the plain list has no code";
}

TEST_F(Settings, ListStyleCodes) {
  const struct {
    TViewStyleType style;
    int code;
  } codes[] = {{vstPreView, 0}, {vstIcon, 1}, {vstSmallIcon, 2}, {vstReport, 3}, {vstList, -1}};
  for (const auto& c : codes) {
    // ViewStyleFromCode returns true and sets s only for codes 0 to 3. For -1 it returns false,
    // and s is not checked.
    EXPECT_EQ(TVM_DM::ViewStyleCode(c.style), c.code);
    TViewStyleType s = vstList;
    EXPECT_EQ(TVM_DM::ViewStyleFromCode(c.code, s), c.code >= 0);
    if (c.code >= 0) {
      EXPECT_EQ(s, c.style);
    }
  }
}

TEST_F(Settings, SettersApplyWhatTheyChange) {
  Start();
  // N132 toggles images only. Off sets the shell list filter to "*", and on sets it back to
  // kImageMask.
  Item("N132")->trigger();  // unchecks itself: images only is the default
  EXPECT_FALSE(VM_DM->FOnlyImage_Op);
  EXPECT_EQ(StoredInt("onlyImage"), 0);
  EXPECT_EQ(VM_NorView_Form->ShellList->model()->nameFilters(), "*");
  Item("N132")->trigger();
  EXPECT_EQ(VM_NorView_Form->ShellList->model()->nameFilters(), kImageMask);
  VM_DM->SetalwaysTop_Op(true);
  // Changing window flags hides a Qt window, so the setter must show the main form again.
  EXPECT_TRUE(VM_Main_Form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(VM_Main_Form->isVisible());
  VM_DM->SetalwaysTop_Op(false);
  EXPECT_FALSE(VM_Main_Form->windowFlags() & Qt::WindowStaysOnTopHint);
  // Choosing N79 stores sstNorSize and disables its own item. N79, scFitScreen and N29 are checked
  // together, and the other mode items are cleared.
  Item("N79")->trigger();
  EXPECT_EQ(StoredInt("viewingstyle"), sstNorSize);
  EXPECT_FALSE(Item("N79")->isEnabled()) << "the chosen mode's item is disabled";
  for (const char* name : {"N79", "scFitScreen", "N29"}) EXPECT_TRUE(Item(name)->isChecked()) << name;
  for (const char* name : {"N78", "scFitBig", "NN28", "N82"}) EXPECT_FALSE(Item(name)->isChecked()) << name;
}

TEST_F(Settings, AStoreThatCannotBeWrittenLeavesTheViewerRunningReadOnly) {
  vmtest::Store("autoviewingsecond", 7000);
  // The store cannot be written: its lock file cannot be made (a folder is in its place).
  QFile::remove(win::TRegistry::StoreFileName() + ".lock");
  // A directory at the lock path stops the lock file from being created, so the store becomes
  // read-only for the run.
  ASSERT_TRUE(QDir().mkpath(win::TRegistry::StoreFileName() + ".lock"));
  Start();
  ASSERT_EQ(errors.size(), 1) << "said once";
  EXPECT_TRUE(errors[0].contains("read-only") || errors[0].contains(QString::fromUtf8("읽기 전용")) ||
              errors[0].contains(QString::fromUtf8("저장되지 않습니다")))
      << errors[0].toStdString();
  // The message must not blame another program for the failure.
  EXPECT_FALSE(errors[0].contains("another program")) << errors[0].toStdString();
  // Reading still works, so the stored 7000 is loaded. Later setters change only the fields and
  // report nothing more.
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op, 7000);
  // The run goes on; later changes stay in this run and raise nothing.
  VM_DM->SetAutoViewingSecond_Op(3);
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op, 3000);
  EXPECT_EQ(errors.size(), 1);
}

TEST_F(Settings, ThePixelLimitIsASettingOfTheLibraryAndThePictureClasses) {
  vmtest::Store("maxpicturepixels", 1000);
  Start();
  // One stored limit feeds both the image library and the vcl picture classes. 40x40 is 1600
  // pixels, above 1000, so that size is refused.
  EXPECT_EQ(imaging::GetMaxImagePixels(), 1000);
  EXPECT_EQ(vcl::MaxPicturePixels(), 1000);
  EXPECT_FALSE(vcl::PictureSizeAllowed(40, 40));
  vmtest::Store("maxpicturepixels", 0);
  // A stored 0 makes RegInit_Apply fall back to kDefaultMaxImagePixels in both places.
  VM_DM->RegInit_Apply();
  EXPECT_EQ(imaging::GetMaxImagePixels(), imaging::kDefaultMaxImagePixels);
  EXPECT_EQ(vcl::MaxPicturePixels(), imaging::kDefaultMaxImagePixels);
}

TEST_F(Settings, ADamagedStoreIsKeptAsideAndTheUserIsToldOnceThatTheSettingsWereReset) {
  const QString path = win::TRegistry::StoreFileName();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile damaged(path);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Writes bytes that cannot be parsed. Start moves the file to path + ".damaged", reports once,
  // and writes fresh defaults.
  damaged.write("\x01\x02 not a settings file [[[\n");
  damaged.close();
  Start();
  ASSERT_EQ(errors.size(), 1) << "said once";
  EXPECT_TRUE(errors[0].contains("settings were reset") ||
              errors[0].contains(QString::fromUtf8("처음 상태로 되돌렸습니다")))
      << errors[0].toStdString();
  EXPECT_TRUE(QFileInfo::exists(path + ".damaged")) << "what was there is kept";
  // The defaults are back and stored: later changes say nothing more.
  EXPECT_EQ(VM_DM->FAutoViewingSecond_Op, vmtest::StoredInt("autoviewingsecond"));
  VM_DM->SetAutoViewingSecond_Op(3);
  EXPECT_EQ(errors.size(), 1);
}
