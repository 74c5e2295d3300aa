// The options dialog: the round trip through the settings, the slideshow interval that cannot
// half-apply OK, the extension boxes, the toggles of the general page and the resets.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"
#include "viewer/VM_DM_Defaults.h"
#include "viewer/VM_FileLink_Program.h"
#include "viewer/VM_Option_Unit.h"
#include "win/DesktopDefaults.h"

using namespace viewer;

namespace {

class OptionsTest : public vmtest::ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The desktop takes an entry only when its program exists.
    const QString program = QString::fromStdString(vmtest::MakeTempDir("bin")) + "vemmix";
    vmtest::WriteFile(program.toStdString(), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The viewer registers this script as its program. TearDown clears the override so that no
    // later test inherits it.
    FileLinkProgramOverride() = program;
    vcl::RegisterStandardGraphicClasses();
    imaging::InitializeImaging();
    imaging::RegisterPictureFormats();
    Start();
    // Returning true answers every question box with yes, so OK never stops to wait for a user.
    VM_DM->OnMsgBox = [this](const QString& m, TMsgOption) {
      messages << m;
      return true;
    };
  }
  void TearDown() override {
    FileLinkProgramOverride().clear();
    ViewerTest::TearDown();
  }
  QStringList messages;
  // Goes through the menu item, as a user would, and fetches the dialog from
  // ToolDialog(sftOption). The cast gives null when that dialog is not a TVM_Option_Form, so
  // callers ASSERT on the result before using it.
  TVM_Option_Form* Open() {
    Item("mnuOption1")->trigger();
    auto* form = qobject_cast<TVM_Option_Form*>(VM_Main_Form->ToolDialog(sftOption));
    EXPECT_TRUE(form && form->isVisible());
    return form;
  }
  // Finds an extension box by its exact object name, whose case varies by box ("JPG", "Png",
  // "scr"). Returns nullptr when no box matches.
  static QCheckBox* Box(TVM_Option_Form* f, const char* name) {
    for (QCheckBox* b : f->FileTypeBoxes)
      if (b->objectName() == QLatin1String(name)) return b;
    return nullptr;
  }
  // Reads a flag from the viewer's key under HKEY_CURRENT_USER. A key that cannot be opened shows
  // up as a failed expectation, and ReadBool still runs.
  static bool StoredBool(const char* name) {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.OpenKeyReadOnly(kVemmixKey));
    return reg.ReadBool(QString::fromLatin1(name));
  }
  static QString MimeApps() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
  }
  static QString DesktopEntry() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/applications/vemmix.desktop";
  }
  // Gives the default application the user's mimeapps.list names for a MIME type, or an empty
  // string when there is none.
  static QString DefaultOf(const QString& type) {
    return win::ReadUserMimeApps(type).Value[win::TMimeAppsState::Default];
  }
  // Gives the default value of the extension's class key. "(no key)" keeps a missing key apart
  // from a key whose default is empty.
  static QString ClassDefault(const QString& ext) {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    return reg.OpenKeyReadOnly(ext) ? reg.ReadString(QString()) : QStringLiteral("(no key)");
  }
};

TEST_F(OptionsTest, OkStoresEveryPageAndTheDialogShowsThemAgain) {
  TVM_Option_Form* f = Open();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), QSize(459, 381));
  f->OnlyImage_CheckBox->setChecked(false);
  f->DelAuto_CheckBox->setChecked(true);
  f->DB_FullSize_RadioButton->setChecked(true);
  // Every box is cleared first, so JPG is the only extension that reaches the stored list.
  f->CheckAllFileTypes(false);
  Box(f, "JPG")->setChecked(true);
  f->Always_Topmost_CheckBox->setChecked(true);
  f->FitModeRadios[3]->setChecked(true);  // height
  f->AutoViewing_Tic_Edit->setText("7");
  VM_DM->OnColorDialog = [](rtl::TColor& c) {
    c = 0x0099FF;
    return true;
  };
  QTest::mouseClick(f->Panel1, Qt::LeftButton);
  EXPECT_EQ(f->Panel1->Tag, 1);
  f->LastSet_CheckBox1->setChecked(false);
  f->ListStyleRadios[3]->setChecked(true);  // list
  f->LastSet_CheckBox2->setChecked(false);
  f->SortKeyRadios[2]->setChecked(true);  // type
  f->Des_RadioButton->setChecked(true);
  const rtl::TColor textBefore = VM_DM->TextColor_Op();

  // One OK writes every page of the dialog to the settings and registers the ticked extensions.
  f->Ok_Button->click();
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(StoredBool("onlyImage"));
  EXPECT_TRUE(StoredBool("delAuto"));
  EXPECT_TRUE(StoredBool("alwaystop"));
  EXPECT_EQ(vmtest::StoredInt("startViewing"), 1);
  EXPECT_EQ(vmtest::StoredInt("viewingstyle"), 3);
  // The edit holds seconds and the stored value is in milliseconds, so 7 is stored as 7000.
  EXPECT_EQ(vmtest::StoredInt("autoviewingsecond"), 7000);
  EXPECT_EQ(vmtest::StoredInt("bgcolor"), 0x0099FF);
  EXPECT_EQ(VM_DM->TextColor_Op(), textBefore) << "no colour picked for the text";
  EXPECT_EQ(vmtest::StoredInt("shelllistviewstyle"), 3);
  EXPECT_FALSE(StoredBool("lastviewstylebool"));
  EXPECT_EQ(vmtest::StoredInt("shelllistsortstyle"), 2);
  EXPECT_EQ(vmtest::StoredInt("SortSequence"), 1);
  // Each ticked extension is stored upper-cased and followed by "|", which gives ".JPG|" for the
  // single box.
  EXPECT_EQ(vmtest::StoredString("linkfilename"), ".JPG|");
  EXPECT_EQ(ClassDefault(".JPG"), "Vemmix.JPG");
  EXPECT_EQ(ClassDefault(".PNG"), "(no key)") << "only the ticked extension is registered";

  // A second opening has to fill every control again from the stored values.
  TVM_Option_Form* again = Open();
  ASSERT_TRUE(again);
  EXPECT_TRUE(Box(again, "JPG")->isChecked());
  EXPECT_FALSE(Box(again, "BMP")->isChecked());
  EXPECT_EQ(again->AutoViewing_Tic_Edit->text(), "7");
  EXPECT_EQ(again->Panel1->Color(), 0x0099FFu);
  EXPECT_TRUE(again->FitModeRadios[3]->isChecked());
  EXPECT_TRUE(again->DB_FullSize_RadioButton->isChecked());
  EXPECT_TRUE(again->ListStyleRadios[3]->isChecked());
  EXPECT_TRUE(again->Des_RadioButton->isChecked());

  // No box ticked: the viewer lets go of every default extension, and stores an empty list.
  again->CheckAllFileTypes(false);
  again->Ok_Button->click();
  EXPECT_EQ(vmtest::StoredString("linkfilename"), "");
  EXPECT_EQ(ClassDefault(".JPG"), "");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(OptionsTest, SelectAllThenClearAllGivesTheDesktopItsMimeappsBack) {
  // The file must be absent at the start, so that the last check can show that clear-all removed
  // what the first registration created.
  ASSERT_FALSE(QFile::exists(MimeApps()));
  TVM_Option_Form* f = Open();  // a new profile ticks the default list's boxes
  ASSERT_TRUE(f);
  f->Ok_Button->click();
  EXPECT_TRUE(QFile::exists(DesktopEntry()));
  // These types belong to the extensions ticked by default and must name the desktop entry. The
  // types in the next list must stay without a default.
  for (const char* t : {"image/jpeg", "image/png", "image/x-tga", "image/jp2", "image/x-jp2-codestream",
                        "image/wmf", "image/emf", "image/jxr"})
    EXPECT_EQ(DefaultOf(t), "vemmix.desktop") << t;
  for (const char* t : {"application/vnd.visio", "image/x-eps", "image/x-photo-cd"})
    EXPECT_EQ(DefaultOf(t), "") << t;

  // An extension no longer ticked is let go of.
  f = Open();
  Box(f, "Png")->setChecked(false);
  f->Ok_Button->click();
  EXPECT_EQ(DefaultOf("image/png"), "");
  EXPECT_EQ(DefaultOf("image/jpeg"), "vemmix.desktop");

  f = Open();
  f->All_Clear_Btn->click();
  f->Ok_Button->click();
  // The desktop entry is removed as well once no extension is left.
  EXPECT_FALSE(QFile::exists(MimeApps())) << "it was not there before the first registration";
  EXPECT_FALSE(QFile::exists(DesktopEntry()));
  EXPECT_EQ(vmtest::StoredString("linkfilename"), "");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(OptionsTest, OkShowsABusyCursorAndASecondOkMeanwhileDoesNothing) {
  // mimeapps.list cannot be written (a folder in its place): OK says so while it is at work.
  ASSERT_TRUE(QDir().mkpath(MimeApps()));
  TVM_Option_Form* f = Open();
  ASSERT_TRUE(f);
  f->All_Sel_Btn->click();
  // The box is shown in the middle of OK, so it can check the busy state: a wait cursor, a
  // disabled button, and a second click that must do nothing.
  VM_DM->OnMsgBox = [&](const QString& m, TMsgOption) {
    messages << m;
    const QCursor* cursor = QApplication::overrideCursor();
    EXPECT_TRUE(cursor && cursor->shape() == Qt::WaitCursor);
    EXPECT_FALSE(f->Ok_Button->isEnabled());
    f->Ok_ButtonClick();  // a second OK while the first one works
    return true;
  };
  f->Ok_Button->click();
  // A single message shows that the re-entered click was ignored. Afterwards the cursor override
  // is gone and the button works again, even though the write failed.
  EXPECT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(f->Ok_Button->isEnabled());
  EXPECT_FALSE(f->isVisible());
}

TEST_F(OptionsTest, SlideShowIntervalTakesDigitsOnlyAndAnEmptyOneKeepsTheStoredValue) {
  VM_DM->SetAutoViewingSecond_Op(5);
  TVM_Option_Form* f = Open();
  ASSERT_TRUE(f);
  QLineEdit* edit = f->AutoViewing_Tic_Edit;
  edit->clear();
  // The edit drops every non-digit character as it is typed, so "1./a-9" becomes "19".
  QTest::keyClicks(edit, "1./a-9");
  EXPECT_EQ(edit->text(), "19");
  edit->setText("0");
  EXPECT_EQ(edit->text(), "1") << "below one becomes one";
  edit->insert("23456");
  // The cursor is at the end of "1", so the insert would give "123456". The edit keeps four
  // digits.
  EXPECT_EQ(edit->text().size(), 4);
  // An empty interval leaves the stored 5 seconds in place, while the rest of OK (the topmost
  // flag) is still applied.
  edit->clear();
  f->Always_Topmost_CheckBox->setChecked(true);
  f->Ok_Button->click();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_FALSE(f->isVisible()) << "OK went through every page";
  EXPECT_EQ(vmtest::StoredInt("autoviewingsecond"), 5000);
  EXPECT_TRUE(StoredBool("alwaystop"));
}

TEST_F(OptionsTest, SelectAllLeavesTheHiddenBoxAndOkNeverRegistersIt) {
  // Storing ".SCR" makes the hidden box start ticked, even though no user can see or tick it.
  VM_DM->SetLinkFIle_Op(".SCR|.BMP|");
  TVM_Option_Form* f = Open();
  ASSERT_TRUE(f);
  QCheckBox* scr = Box(f, "scr");
  ASSERT_TRUE(scr);
  EXPECT_TRUE(scr->isHidden());
  // The count includes the hidden scr box.
  EXPECT_EQ(f->FileTypeBoxes.size(), 31u);
  EXPECT_EQ(Box(f, "Png")->text(), "PNG File");
  EXPECT_TRUE(Box(f, "BMP")->isChecked());
  f->All_Clear_Btn->click();
  // Select-all leaves out the hidden box. The ticked list keeps its order, beginning with
  // ".BMP|.JPG|.PNG|".
  f->All_Sel_Btn->click();
  EXPECT_FALSE(scr->isChecked());
  EXPECT_TRUE(Box(f, "rgba")->isChecked());
  EXPECT_FALSE(f->CheckedFileList().contains(".SCR"));
  EXPECT_TRUE(f->CheckedFileList().startsWith(".BMP|.JPG|.PNG|"));
  // Even with the hidden box ticked, OK neither registers .SCR nor stores it in the list.
  scr->setChecked(true);  // as a stored ".SCR" ticks it
  f->Ok_Button->click();
  EXPECT_EQ(ClassDefault(".SCR"), "(no key)");
  EXPECT_FALSE(vmtest::StoredString("linkfilename").contains(".SCR"));
}

TEST_F(OptionsTest, LastSettingBoxesToggleTheirRadioGroups) {
  VM_DM->SetLastViewStyleBool_Op(false);
  VM_DM->SetLastSortStyleBool_Op(true);
  TVM_Option_Form* f = Open();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->LastSet_CheckBox1->isChecked());
  for (QRadioButton* r : f->ListStyleRadios) EXPECT_TRUE(r->isEnabled());
  EXPECT_TRUE(f->LastSet_CheckBox2->isChecked());
  // A stored "keep last sort" setting disables every sort radio, including the descending one.
  for (QRadioButton* r : f->SortKeyRadios) EXPECT_FALSE(r->isEnabled()) << r->objectName().toStdString();
  EXPECT_FALSE(f->Des_RadioButton->isEnabled());
  f->ListStyleRadios[2]->setChecked(true);
  f->LastSet_CheckBox1->setChecked(true);
  for (QRadioButton* r : f->ListStyleRadios) EXPECT_FALSE(r->isEnabled());
  f->LastSet_CheckBox1->setChecked(false);
  for (QRadioButton* r : f->ListStyleRadios) EXPECT_TRUE(r->isEnabled());
  // When the last-setting box is unticked again, the group is enabled and its first radio is
  // ticked, replacing the one picked before.
  EXPECT_TRUE(f->ListStyleRadios[0]->isChecked()) << "the first one enabled is ticked";
}

TEST_F(OptionsTest, ResetsWriteTheOneTableOfDefaults) {
  TVM_Option_Form* f = Open();
  ASSERT_TRUE(f);
  // These values are written straight to the settings behind the open dialog, so that the resets
  // have something to overwrite.
  vmtest::Store("viewingstyle", 1);
  vmtest::Store("autoviewingsecond", 9000);
  vmtest::Store("startViewing", 1);
  vmtest::Store("linkfilename", ".BMP|");
  f->PageControl1->setCurrentIndex(2);
  // This page's reset button sets only this page's keys to their defaults (viewingstyle 4, 2000
  // ms) and fills its controls again.
  f->Button1->click();
  EXPECT_EQ(vmtest::StoredInt("viewingstyle"), 4);
  EXPECT_EQ(vmtest::StoredInt("autoviewingsecond"), 2000);
  EXPECT_EQ(vmtest::StoredInt("startViewing"), 1) << "another page's value stays";
  EXPECT_EQ(f->AutoViewing_Tic_Edit->text(), "2") << "the controls are filled again";
  EXPECT_TRUE(f->FitModeRadios[4]->isChecked());

  // Reset-all writes every entry of SettingDefaults. String entries are checked with ReadString
  // and numeric ones with ReadInteger.
  f->AllInit_Button->click();
  for (const TSettingDefault& d : SettingDefaults()) {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kVemmixKey));
    if (d.Kind == TSettingDefault::Str)
      EXPECT_EQ(reg.ReadString(d.Name), d.Text) << d.Name.toStdString();
    else
      EXPECT_EQ(reg.ReadInteger(d.Name), d.Number) << d.Name.toStdString();
  }
  EXPECT_EQ(ClassDefault(".BMP"), "(no key)") << "resets leave the associations alone";
  EXPECT_TRUE(f->DB_BigSize_RadioButton->isChecked());
}

}  // namespace
