#pragma once
// Message catalogues over GNU gettext (libintl in glibc): the text domain, single texts,
// language listing and switching at run time, and translation of whole widget trees.
//
// Catalogues lie in <folder>/<code>/LC_MESSAGES/<domain>.mo; the folder is the build tree's
// share/locale when the program runs from the build tree, else the installed one.
// Language codes are accepted as "ko_KR", "ko-KR" or "ko" and used in the form "ko_KR".
// Korean is the source language: it has no catalogue, its texts are the message ids.
#include <QString>
#include <QStringList>

class QObject;

namespace i18n {

inline constexpr const char* kDefaultDomain = "vemmix";

// Call after the QApplication exists (it sets the process locale from the environment).
// Makes domain the default text domain, bound to LocaleFolder() with UTF-8 output. When the
// process's message locale is plain "C" it becomes "C.UTF-8", so that a chosen language counts.
void TextDomain(const QString& domain);
QString GetTextDomain();

// Where catalogues are looked for; SetLocaleFolder points there instead (tests, other layouts).
QString LocaleFolder();
void SetLocaleFolder(const QString& folder);

// Switches every later translation to code; "" or a malformed code selects the system's
// language (the LANGUAGE the program started with, else its locale).
void UseLanguage(const QString& code);
// The code in use ("en_US", "ko_KR"; "C" when the system's language is the plain C locale).
QString GetCurrentLanguage();
// Forgets the language in use and the start language, so that the next UseLanguage reads the
// environment again as a new process would (several viewer starts in one test process).
void ForgetLanguage();

// The translation of id in the default domain (or in domain); id itself when there is none.
QString _T(const QString& id);
QString DomainText(const QString& domain, const QString& id);
QString PluralText(const QString& singular, const QString& plural, unsigned long n);
// The translation of id under a message context (msgctxt), so that one source text can have
// two translations; id itself when the catalogue has none for that context.
QString ContextText(const QString& context, const QString& id, const QString& domain = kDefaultDomain);

// The codes of the languages that have a catalogue of domain, sorted.
QStringList GetListOfLanguages(const QString& domain = kDefaultDomain);

// Code checks. A code becomes part of a path only after IsValidLanguageCode.
bool IsValidLanguageCode(const QString& code);
QString NormalizeLanguageCode(const QString& code);  // "ko-KR" -> "ko_KR"; "" when malformed
bool SameLanguage(const QString& a, const QString& b);
bool IsKorean(const QString& code);  // its language part is "ko"
// The English name of the code's language ("English", "Korean"); the code itself when unknown.
QString LanguageDisplayName(const QString& code);

// Translates the texts of root and of every object below it (window titles, tool tips, status
// tips, button, label, group box, menu and action texts, combo box and list items, tab texts,
// header texts, placeholder texts, spin box prefixes and suffixes), remembering each original.
// Objects with the property "vmNoTranslate" set to true are left alone; the texts of an object
// with the property "vmTextContext" are looked up under that message context.
void TranslateComponent(QObject* root, const QString& domain = kDefaultDomain);
// After a language switch: translates every remembered text again from its original, except
// texts that the program changed since they were translated; texts met for the first time are
// translated as TranslateComponent does.
void RetranslateComponent(QObject* root, const QString& domain = kDefaultDomain);

}  // namespace i18n
