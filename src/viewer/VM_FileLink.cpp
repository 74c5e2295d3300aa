#include "VM_FileLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>

#include "VM_FileLink_Program.h"
#include "win/DesktopDefaults.h"
#include "win/Registry.h"

namespace viewer {

namespace {

const QString kClasses = QStringLiteral("Software\\Classes\\");
const QString kVemmixClasses = QStringLiteral("Software\\Classes\\Vemmix");
const QString kFileExts =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\");
const QString kUserChoice = QStringLiteral("UserChoice");
const QString kBackup = QStringLiteral("VemmixBackup");
// The desktop's state of the extension's type before the viewer took it over (FileExts\EXT):
// the default application ("Progid_backup", the original's name), the other two lines of
// mimeapps.list, and the type itself, whose presence marks that a state was kept.
const QString kProgidBackup = QStringLiteral("Progid_backup");
const QString kAddedBackup = QStringLiteral("AddedBackup");
const QString kRemovedBackup = QStringLiteral("RemovedBackup");
const QString kMimeType = QStringLiteral("MimeType");
const QString kDesktopId = QStringLiteral("vemmix.desktop");

QString ClassName(const QString& ext) { return "Vemmix" + ext; }

// Keys are named from the root, whatever key the object has open.
void Open(win::TRegistry& reg, const QString& key, bool create) {
  if (!reg.OpenKey("\\" + key, create))
    throw win::ERegistryException(("Failed to open key " + key).toStdString());
}

int IconIndex(const QString& ext) {
  static const QSet<QString> others = {
      ".RLA",  ".RPF", ".CEL", ".PIC", ".CUT", ".EPS", ".PCD", ".PSP", ".PBM", ".PGM", ".PPM", ".BW", ".RGB",
      ".RGBA", ".SGI", ".ICD", ".TGA", ".VDA", ".VST", ".WIN", ".PCC", ".PCX", ".SCR", ".EMF", ".WMF"};
  static const QStringList first = {".BMP", ".JPG", ".PNG", ".GIF", ".PSD", ".TIF"};
  if (const qsizetype i = first.indexOf(ext); i >= 0) return int(i);
  return others.contains(ext) ? 6 : -1;
}

// The extensions whose class is the viewer's now.
QStringList ClaimedExtensions() {
  QStringList out;
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  if (!reg.OpenKeyReadOnly(QStringLiteral("\\"))) return out;
  for (const QString& key : reg.GetKeyNames()) {
    if (!key.startsWith('.')) continue;
    win::TRegistry k(win::HKEY_CLASSES_ROOT);
    if (k.OpenKeyReadOnly(key) && k.ReadString(QString()) == ClassName(key.toUpper())) out << key.toUpper();
  }
  return out;
}

QString DesktopFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications/" +
         kDesktopId;
}

// vemmix.desktop names every type the viewer holds; without any it is removed.
void WriteDesktopEntry() {
  QStringList types;
  for (const QString& ext : ClaimedExtensions()) {
    const QString t = win::MimeTypeOfExtension(ext);
    if (!t.isEmpty() && !types.contains(t)) types << t;
  }
  const QString path = DesktopFile();
  if (types.isEmpty()) {
    QFile::remove(path);
    return;
  }
  types.sort();
  const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vemmix\nIcon=vemmix\n") +
                       "Exec=" + win::DesktopExecValue(FileLinkProgram()) +
                       "\nNoDisplay=true\nMimeType=" + types.join(';') + ";\n";
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
    throw rtl::EOSError(("Cannot write " + path + ": " + file.errorString()).toStdString());
}

// Another extension of the same type still claimed by the viewer (its FileExts key), or "".
QString ClaimingSibling(const QString& ext, const QString& type) {
  const QStringList claimed = ClaimedExtensions();
  for (const QString& other : win::ExtensionsOfMimeType(type))
    if (other != ext && claimed.contains(other)) return other;
  return {};
}

bool HasDesktopBackup(const QString& ext) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  return reg.OpenKeyReadOnly(kFileExts + ext) && reg.ValueExists(kMimeType);
}

void CopyDesktopBackup(const QString& from, const QString& to) {
  win::TRegistry src(win::HKEY_CURRENT_USER), dst(win::HKEY_CURRENT_USER);
  if (!src.OpenKeyReadOnly(kFileExts + from)) return;
  Open(dst, kFileExts + to, true);
  for (const QString& name : {kProgidBackup, kAddedBackup, kRemovedBackup, kMimeType}) {
    if (src.ValueExists(name))
      dst.WriteString(name, src.ReadString(name));
    else
      dst.DeleteValue(name);
  }
}

void SaveDesktopBackup(win::TRegistry& fileExts, const QString& type) {
  const win::TMimeAppsState s = win::ReadUserMimeApps(type);
  const QString* names[] = {&kProgidBackup, &kAddedBackup, &kRemovedBackup};
  for (int g = 0; g < win::TMimeAppsState::Count; ++g) {
    if (s.Has[g])
      fileExts.WriteString(*names[g], s.Value[g]);
    else
      fileExts.DeleteValue(*names[g]);
  }
  fileExts.WriteString(kMimeType, type);
}

void RegisterExtension(const QString& ext) {
  const QString cls = ClassName(ext);
  const QString type = win::MimeTypeOfExtension(ext);
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    Open(reg, ext, true);
    const QString previous = reg.ReadString(QString());
    if (previous != cls) {
      win::TRegistry user(win::HKEY_CURRENT_USER);
      Open(user, kClasses + ext, true);
      user.WriteString(kBackup, previous);
      user.WriteString(QString(), cls);
    }
  }
  {
    // The desktop's choice before ours: kept once, and taken from another extension of the
    // type when the viewer already holds it.
    win::TRegistry fileExts(win::HKEY_CURRENT_USER);
    Open(fileExts, kFileExts + ext, true);
    fileExts.WriteString(kProgidBackup, fileExts.ReadString(kProgidBackup));
    if (!type.isEmpty() && !fileExts.ValueExists(kMimeType)) {
      const QString sibling = ClaimingSibling(ext, type);
      if (!sibling.isEmpty() && HasDesktopBackup(sibling))
        CopyDesktopBackup(sibling, ext);
      else if (win::ReadUserMimeApps(type).Value[win::TMimeAppsState::Default] != kDesktopId)
        SaveDesktopBackup(fileExts, type);
    }
  }
  {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    Open(reg, kVemmixClasses + ext, true);
    reg.WriteString(QString(), "Vemmix " + ext.mid(1) + QStringLiteral("파일"));
  }
  {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    Open(reg, kVemmixClasses + ext + "\\DefaultIcon", true);
    if (const int index = IconIndex(ext); index >= 0)
      reg.WriteString(QString(),
                      QFileInfo(FileLinkProgram()).absolutePath() + "/VM_Icon.dll," + QString::number(index));
  }
  {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    Open(reg, kVemmixClasses + ext + "\\Shell\\Open\\Command", true);
    reg.WriteString(QString(), "\"" + FileLinkProgram() + "\" \"%1\"");
  }
  {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    Open(reg, kFileExts + ext, true);
    if (reg.KeyExists(kUserChoice)) reg.DeleteKey(kUserChoice);
    Open(reg, kFileExts + ext + "\\" + kUserChoice, true);
    reg.WriteString(QStringLiteral("Progid"), cls);
  }
  // On the desktop: the entry that opens files with the viewer, and the type's default.
  WriteDesktopEntry();
  if (!type.isEmpty()) win::SetDefaultApplication(DesktopFile(), type);
}

void RemoveExtension(const QString& ext) {
  const QString cls = ClassName(ext);
  bool ours = false;
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    if (reg.OpenKey(ext, false)) {
      const QString backup = reg.ReadString(kBackup);
      ours = reg.ValueExists(kBackup) || reg.ReadString(QString()) == cls;
      if (!backup.isEmpty()) {
        reg.WriteString(QString(), backup);
      } else if (reg.ReadString(QString()) == cls) {
        // Nothing to go back to: without our value the system's handler applies again.
        reg.DeleteValue(QString());
      }
      reg.DeleteValue(kBackup);
    }
  }
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    if (reg.KeyExists(cls)) reg.DeleteKey(cls);
  }
  if (!ours) return;  // an extension the viewer never registered is left alone
  win::TRegistry fileExts(win::HKEY_CURRENT_USER);
  if (!fileExts.OpenKey(kFileExts + ext, false)) {
    WriteDesktopEntry();
    return;
  }
  // The user choice goes back to what it was, or goes when it named our class.
  const QString previous = fileExts.ReadString(kProgidBackup);
  {
    win::TRegistry choice(win::HKEY_CURRENT_USER);
    if (choice.OpenKey(kFileExts + ext + "\\" + kUserChoice, false) &&
        choice.ReadString(QStringLiteral("Progid")) == cls) {
      choice.CloseKey();
      if (!previous.isEmpty()) {
        Open(choice, kFileExts + ext + "\\" + kUserChoice, true);
        choice.WriteString(QStringLiteral("Progid"), previous);
      } else {
        fileExts.DeleteKey(kUserChoice);
      }
    }
  }
  // The desktop's default of the type: restored once no other extension of it is ours.
  const QString type = fileExts.ReadString(kMimeType);
  if (!type.isEmpty()) {
    const QString sibling = ClaimingSibling(ext, type);
    if (!sibling.isEmpty()) {
      if (!HasDesktopBackup(sibling)) CopyDesktopBackup(ext, sibling);
    } else {
      win::TMimeAppsState state;
      const QString* names[] = {&kProgidBackup, &kAddedBackup, &kRemovedBackup};
      for (int g = 0; g < win::TMimeAppsState::Count; ++g) {
        state.Has[g] = fileExts.ValueExists(*names[g]);
        state.Value[g] = fileExts.ReadString(*names[g]);
      }
      // "Progid_backup" is written for every registration; empty means there was no default.
      if (state.Value[win::TMimeAppsState::Default].isEmpty())
        state.Has[win::TMimeAppsState::Default] = false;
      win::WriteUserMimeApps(type, state);
    }
  }
  for (const QString& name : {kProgidBackup, kAddedBackup, kRemovedBackup, kMimeType})
    fileExts.DeleteValue(name);
  WriteDesktopEntry();
}

}  // namespace

QString& FileLinkProgramOverride() {
  static QString path;
  return path;
}

QString FileLinkProgram() {
  return FileLinkProgramOverride().isEmpty() ? QCoreApplication::applicationFilePath()
                                             : FileLinkProgramOverride();
}

void SetFileLink(const QString& AExt, bool ARegister) {
  QString ext = AExt.trimmed().toUpper();
  if (!ext.startsWith('.')) ext.prepend('.');
  // A name from a list: it must stay one key below the classes.
  if (ext.size() < 2 || ext.contains('\\') || ext.contains('/'))
    throw win::ERegistryException(("Invalid extension " + AExt).toStdString());
  if (ARegister)
    RegisterExtension(ext);
  else
    RemoveExtension(ext);
}

TFileLinkResult SetFileLinkList(const QString& AList, bool ARegister) {
  TFileLinkResult result;
  for (const QString& entry : AList.split('|')) {
    if (entry.isEmpty()) continue;
    result.Done << entry;
    try {
      SetFileLink(entry, ARegister);
    } catch (const std::exception& e) {
      result.Failed << entry;
      result.Messages << entry + ": " + QString::fromUtf8(e.what());
    }
  }
  return result;
}

}  // namespace viewer
