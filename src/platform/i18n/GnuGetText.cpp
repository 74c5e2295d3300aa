/*
 * Wraps GNU gettext for Qt strings around one process-wide State holding the domain, an optional
 * locale folder, the chosen language and LANGUAGE as first seen. TextDomain binds and selects the
 * domain. UseLanguage rewrites LANGUAGE and bumps _nl_msg_cat_cntr so the next lookups reread the
 * catalogues. The lookup functions pass UTF-8 to the gettext calls and decode their UTF-8 answers.
 * LocaleFolder prefers the set folder, then the build tree's folder when the running executable
 * lies inside the build tree, then the installed folder.
 */
#include "GnuGetText.h"

#include <libintl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" int _nl_msg_cat_cntr;  // glibc: bumped to make gettext forget its cached lookups

namespace i18n {

namespace detail {
QString BuildTree();
QString BuildLocaleFolder();
QString InstalledLocaleFolder();
}  // namespace detail

namespace {

struct State {
  QString domain = kDefaultDomain;
  QString folder;  // empty: the default place
  QString current;
  bool startLanguageKnown = false;
  QByteArray startLanguage;  // LANGUAGE as the program started
};

// A function-local static, built on first call, so every function shares one State.
State& S() {
  static State s;
  return s;
}

// LANGUAGE is captured only once, because UseLanguage later overwrites it. The saved value is what
// UseLanguage restores when handed an invalid code. ForgetLanguage clears the flag so the next
// call captures it again.
void RememberStartLanguage() {
  State& s = S();
  if (s.startLanguageKnown) return;
  s.startLanguageKnown = true;
  s.startLanguage = qgetenv("LANGUAGE");
}

// gettext ignores LANGUAGE while the message locale is "C"; "C.UTF-8" behaves the same otherwise.
void EnsureMessagesLocale() {
  const char* m = std::setlocale(LC_MESSAGES, nullptr);
  if (!m || std::strcmp(m, "C") == 0 || std::strcmp(m, "POSIX") == 0) std::setlocale(LC_MESSAGES, "C.UTF-8");
}

void Bind(const QString& domain) {
  const QByteArray d = domain.toUtf8();
  // The folder is read at bind time, so SetLocaleFolder must bind again for a new folder to take
  // effect.
  bindtextdomain(d.constData(), QFile::encodeName(LocaleFolder()).constData());
  bind_textdomain_codeset(d.constData(), "UTF-8");
}

QString ExecutablePath() {
  char buf[4096];
  // readlink writes no terminator; the length n builds the string. On failure it returns -1, so
  // the path is empty and the build-tree test in LocaleFolder fails.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

QString SystemLanguage() {
  const State& s = S();
  if (!s.startLanguage.isEmpty()) {
    // Only the first entry of the colon list counts, so "de_AT:de" gives "de_AT".
    const QString first = QString::fromLocal8Bit(s.startLanguage).split(':', Qt::SkipEmptyParts).value(0);
    if (IsValidLanguageCode(first)) return NormalizeLanguageCode(first);
  }
  const QString name = QLocale::system().name();  // from LC_ALL / LC_MESSAGES / LANG
  // An unusable locale name, such as "C", falls back to "C".
  return IsValidLanguageCode(name) ? NormalizeLanguageCode(name) : QString("C");
}

}  // namespace

void TextDomain(const QString& domain) {
  RememberStartLanguage();
  EnsureMessagesLocale();
  S().domain = domain;
  Bind(domain);
  textdomain(domain.toUtf8().constData());
}

QString GetTextDomain() { return S().domain; }

QString LocaleFolder() {
  if (!S().folder.isEmpty()) return S().folder;
  const QString build = detail::BuildTree();
  if (!build.isEmpty() && ExecutablePath().startsWith(build + "/")) return detail::BuildLocaleFolder();
  return detail::InstalledLocaleFolder();
}

void SetLocaleFolder(const QString& folder) {
  S().folder = folder;
  Bind(S().domain);
  ++_nl_msg_cat_cntr;
}

void UseLanguage(const QString& code) {
  RememberStartLanguage();
  EnsureMessagesLocale();
  State& s = S();
  if (IsValidLanguageCode(code)) {
    s.current = NormalizeLanguageCode(code);
    qputenv("LANGUAGE", s.current.toUtf8());
  } else {
    s.current = SystemLanguage();
    if (!s.startLanguage.isEmpty())
      qputenv("LANGUAGE", s.startLanguage);
    else if (s.current != "C")
      qputenv("LANGUAGE", s.current.toUtf8());  // the locale may name a language glibc has no locale for
    else
      qunsetenv("LANGUAGE");
  }
  ++_nl_msg_cat_cntr;
}

void ForgetLanguage() {
  State& s = S();
  s.current.clear();
  s.startLanguageKnown = false;
  s.startLanguage.clear();
}

QString GetCurrentLanguage() {
  if (S().current.isEmpty()) {
    RememberStartLanguage();
    return SystemLanguage();
  }
  return S().current;
}

QString _T(const QString& id) {
  if (id.isEmpty()) return id;  // gettext("") is the catalogue's header
  const QByteArray u = id.toUtf8();
  return QString::fromUtf8(gettext(u.constData()));
}

QString DomainText(const QString& domain, const QString& id) {
  if (id.isEmpty()) return id;
  const QByteArray u = id.toUtf8();
  return QString::fromUtf8(::dgettext(domain.toUtf8().constData(), u.constData()));
}

QString ContextText(const QString& context, const QString& id, const QString& domain) {
  if (id.isEmpty()) return id;
  // The catalogue keys a context's text as context, EOT, id.
  const QByteArray key = context.toUtf8() + '\004' + id.toUtf8();
  const char* t = ::dgettext(domain.toUtf8().constData(), key.constData());
  // dgettext returns the key itself when nothing matches. Either case yields the bare id, never
  // the context-prefixed key; for example, context "menu" and id "Open" look up "menu\004Open" and
  // fall back to "Open".
  return t == key.constData() || key == t ? id : QString::fromUtf8(t);
}

QString PluralText(const QString& singular, const QString& plural, unsigned long n) {
  const QByteArray s = singular.toUtf8(), p = plural.toUtf8();
  return QString::fromUtf8(::ngettext(s.constData(), p.constData(), n));
}

QStringList GetListOfLanguages(const QString& domain) {
  QStringList codes;
  // Names that are empty, contain '/' or start with '.' are rejected, so the probed path is always
  // LocaleFolder()/code/LC_MESSAGES/domain.mo. Codes come out in name order.
  if (domain.isEmpty() || domain.contains('/') || domain.startsWith('.')) return codes;
  const QDir dir(LocaleFolder());
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    if (IsValidLanguageCode(sub) && QFileInfo(dir.filePath(sub + "/LC_MESSAGES/" + domain + ".mo")).isFile())
      codes << sub;
  return codes;
}

bool IsValidLanguageCode(const QString& code) {
  // language, then an optional script and region ("zh_Hant_TW", "en-US", "es_419")
  static const QRegularExpression re("^[A-Za-z]{2,3}([-_][A-Za-z]{4})?([-_]([A-Za-z]{2}|[0-9]{3}))?$");
  return re.match(code).hasMatch();
}

QString NormalizeLanguageCode(const QString& code) {
  if (!IsValidLanguageCode(code)) return {};
  // "zh-hant-tw" splits into zh, hant and tw and becomes "zh_Hant_TW". "es-419" becomes "es_419",
  // since toUpper leaves digits unchanged.
  QStringList parts = code.split(QRegularExpression("[-_]"));
  parts[0] = parts[0].toLower();
  for (qsizetype i = 1; i < parts.size(); ++i)
    parts[i] =
        parts[i].size() == 4 ? parts[i].left(1).toUpper() + parts[i].mid(1).toLower() : parts[i].toUpper();
  return parts.join('_');
}

bool SameLanguage(const QString& a, const QString& b) {
  const QString na = NormalizeLanguageCode(a);
  // An invalid code normalises to empty, so two invalid codes never count as the same.
  return !na.isEmpty() && na == NormalizeLanguageCode(b);
}

bool IsKorean(const QString& code) {
  const QString n = NormalizeLanguageCode(code);
  return n == "ko" || n.startsWith("ko_");
}

QString LanguageDisplayName(const QString& code) {
  const QString n = NormalizeLanguageCode(code);
  if (n.isEmpty()) return code;
  const QLocale loc(n);
  // QLocale yields C or AnyLanguage when it does not know the language; the code is then returned
  // as given.
  if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage) return code;
  return QLocale::languageToString(loc.language());
}

}  // namespace i18n
