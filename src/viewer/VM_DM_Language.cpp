// Translation and the language switch.
#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QTranslator>
#include <QWidget>
#include <memory>

#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_NorView_Unit.h"
#include "i18n/GnuGetText.h"
#include "shell/ShellVerbs.h"

namespace viewer {

namespace {
const QString kKorean = QStringLiteral("ko-KR");

// Items made at run time keep their texts (language names) through translations.
constexpr char kNoTranslate[] = "vmNoTranslate";

// Qt's own texts (the buttons of message boxes, the colour and print dialogs) in the
// interface language, from the Qt translations the system has.
void UseQtTranslations(const QString& language) {
  static QTranslator* translator = nullptr;
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  if (!QCoreApplication::instance()) return;
  auto next = std::make_unique<QTranslator>();
  const QLocale locale(QString(language).replace(QLatin1Char('-'), QLatin1Char('_')));
  if (!next->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return;
  translator = next.release();
  QCoreApplication::installTranslator(translator);
}
}  // namespace

QString TVM_DM::_T(const QString& id) { return i18n::_T(id); }

QString TVM_DM::_TEXT(const QString& singular, const QString& plural, int n) {
  return i18n::PluralText(singular, plural, n < 0 ? 0ul : static_cast<unsigned long>(n));
}

void TVM_DM::TranslateComponent(QObject* component) {
  // The controller's texts are those of its menus.
  i18n::TranslateComponent(component == this ? FMenuHost.get() : component);
}

void TVM_DM::RetranslateComponent(QObject* component) {
  i18n::RetranslateComponent(component == this ? FMenuHost.get() : component);
}

void TVM_DM::GetListOfLanguages(QStringList& list) {
  list = i18n::GetListOfLanguages(QString::fromLatin1(i18n::kDefaultDomain));
}

QString TVM_DM::Language() const { return i18n::GetCurrentLanguage(); }

void TVM_DM::SetLanguage(const QString& code) {
  i18n::UseLanguage(code);
  // No catalogue for the language: English when there is one. Korean needs none; its code
  // comes in several forms ("ko", "ko_KR", "ko-KR").
  if (_T("벰믹") == QStringLiteral("벰믹") && !i18n::IsKorean(Language()))
    i18n::UseLanguage(QStringLiteral("en-US"));
  UseQtTranslations(Language());
  // The code asked for, so that the next start makes the same choice.
  SetRegStrWrite(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("Language"), code);
}

void TVM_DM::ChangeLanguage(const QString& code) {
  SetLanguage(code);
  // The caption of every message box, the shell's among them.
  Application_Title = _T(QStringLiteral("벰믹"));
  shell::setMessageTitle(Application_Title);
  RetranslateComponent(this);
  if (VM_Main_Form) {
    RetranslateComponent(VM_Main_Form);
    VM_Main_Form->setFont(QApplication::font());
    VM_Main_Form->FitToolButtons();
    // The caption names the picture on show in the new language at once.
    VM_Main_Form->ShowFileInfo();
    if (TVM_NorView_Form* browser = VM_Main_Form->MadeNorView_Form()) browser->RetranslateStatus();
  }
  // The control bar lives as long as the main window.
  if (VM_MenuBar_Form) VM_MenuBar_Form->Retranslate();
  // The preview window, once it has been created; other windows follow at their next start.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("VM_Preview_Form") && w->testAttribute(Qt::WA_WState_Created)) {
      RetranslateComponent(w);
      w->setFont(QApplication::font());
    }
}

void TVM_DM::BuildLanguageMenus() {
  GetListOfLanguages(FLangList);
  FLangList << kKorean;
  FLangList.sort(Qt::CaseInsensitive);
  QMenu* menus[2] = {FindMenu(QStringLiteral("mnuLanguage1")), FindMenu(QStringLiteral("mnuLanguage2"))};
  const TMenuFamily families[2] = {mfLanguage1, mfLanguage2};
  const QString current = Language();
  // No language stored: the system's language is the choice, whichever one it turned out to be.
  const bool systemDefault =
      SetRegStrRead(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("Language")).isEmpty();
  for (const char* name : {"mnuLangAuto1", "mnuLangAuto2"})
    Item(QString::fromLatin1(name))->setChecked(systemDefault);
  for (int i = 0; i < FLangList.size(); ++i) {
    const QString& code = FLangList[i];
    const QString caption = i18n::LanguageDisplayName(code);
    const bool checked = !systemDefault && i18n::SameLanguage(code, current);
    for (int m = 0; m < 2; ++m) {
      auto* item = new QAction(caption, menus[m]);
      item->setProperty(kNoTranslate, true);
      item->setData(i);
      item->setCheckable(true);
      item->setChecked(checked);
      menus[m]->addAction(item);
      AddToFamily(item, families[m]);
      BindItem(item, &TVM_DM::LanguageMenuClick, QStringLiteral("LanguageMenuClick"), false);
    }
  }
}

void TVM_DM::LanguageMenuClick(QAction* Sender) {
  const int index = Sender->data().toInt();
  if (index < 0 || index >= FLangList.size()) return;
  ChangeLanguage(FLangList[index]);
  CheckRadioItem(Sender);
  // The twin at the same place in the other menu.
  auto* own = qobject_cast<QMenu*>(Sender->parent());
  QMenu* other =
      FindMenu(own && own->objectName() == QLatin1String("mnuLanguage1") ? QStringLiteral("mnuLanguage2")
                                                                         : QStringLiteral("mnuLanguage1"));
  if (!own || !other) return;
  const qsizetype pos = own->actions().indexOf(Sender);
  if (pos >= 0 && pos < other->actions().size()) CheckRadioItem(other->actions()[pos]);
}

void TVM_DM::mnuLangAuto1Click(QAction* Sender) {
  ChangeLanguage(QString());
  // Only the clicked menu changes: the other one keeps its check.
  CheckRadioItem(Sender);
}

}  // namespace viewer
