#include "VM_FileLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <optional>
#include <utility>
#include <vector>

#include "VM_Application.h"
#include "VM_FileLink_Program.h"
#include "vcl/Graphics.h"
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
// Kept in FileExts\EXT while the viewer holds the extension, so that letting go restores what
// was there: the key's "progid" ("" when it had none), the desktop type the extension made the
// viewer the default of, and that type's default application before the viewer (absent when it
// had none). Every extension of a type keeps the same copy, taken by the first of them, so
// whichever lets go last gives the type back.
const QString kProgidBackup = QStringLiteral("Progid_backup");
const QString kMimeType = QStringLiteral("MimeType");
const QString kDefaultBackup = QStringLiteral("DesktopDefault_backup");
// "1" when the desktop's group of default applications was not there before the viewer made
// it: letting go of the last type in it then takes the group away again. A group the user had
// stays, even empty.
const QString kGroupMade = QStringLiteral("DesktopGroup_made");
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

// The desktop type the viewer takes for an extension: its image type, and only when the viewer
// reads such files (a picture class is registered for the extension).
QString DesktopTypeOf(const QString& ext) {
  if (!vcl::TPicture::GraphicClassForExtension(ext.mid(1).toLower().toStdString())) return {};
  return win::ImageMimeTypeOfExtension(ext);
}

bool IsOurs(const QString& ext) {
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  return reg.OpenKeyReadOnly(ext) && reg.ReadString(QString()) == ClassName(ext.toUpper());
}

// The extensions (upper case) through which the viewer holds a desktop type now, with the type.
QMap<QString, QString> HeldTypes() {
  QMap<QString, QString> held;
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(kFileExts)) return held;
  for (const QString& key : reg.GetKeyNames()) {
    win::TRegistry k(win::HKEY_CURRENT_USER);
    if (!k.OpenKeyReadOnly(kFileExts + key)) continue;
    const QString type = k.ReadString(kMimeType);
    if (!type.isEmpty() && IsOurs(key)) held.insert(key.toUpper(), type);
  }
  return held;
}

QString HolderOf(const QString& type, const QString& except) {
  const QMap<QString, QString> held = HeldTypes();
  for (auto it = held.begin(); it != held.end(); ++it)
    if (it.value() == type && it.key() != except) return it.key();
  return {};
}

QString DesktopFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications/" +
         kDesktopId;
}

// vemmix.desktop names every type the viewer holds; without any it is removed.
void WriteDesktopEntry() {
  QStringList types = HeldTypes().values();
  types.removeDuplicates();
  const QString path = DesktopFile();
  if (types.isEmpty()) {
    QFile::remove(path);
    return;
  }
  types.sort();
  const QByteArray text = (QStringLiteral("[Desktop Entry]\nType=Application\nName=Vemmix\nIcon=vemmix\n") +
                           "Exec=" + win::DesktopExecValue(FileLinkProgram()) +
                           "\nNoDisplay=true\nMimeType=" + types.join(';') + ";\n")
                              .toUtf8();
  QFile old(path);
  if (old.open(QIODevice::ReadOnly) && old.readAll() == text) return;
  win::WriteWhole(path, text);
}

// The desktop's default applications one list run sets or gives back, written together at its
// end, and whether the group they are in was the viewer's own making.
struct TDefaults : std::vector<std::pair<QString, std::optional<QString>>> {
  bool GroupMade = false;
};

// Whether some extension the viewer holds recorded that it made the group of defaults.
bool HeldGroupMade() {
  const QMap<QString, QString> held = HeldTypes();
  for (auto it = held.begin(); it != held.end(); ++it) {
    win::TRegistry k(win::HKEY_CURRENT_USER);
    if (k.OpenKeyReadOnly(kFileExts + it.key()) && k.ReadString(kGroupMade) == QLatin1String("1"))
      return true;
  }
  return false;
}

void TakeDesktopType(const QString& ext, const QString& type, TDefaults& defaults) {
  win::TRegistry fileExts(win::HKEY_CURRENT_USER);
  Open(fileExts, kFileExts + ext, true);
  if (fileExts.ReadString(kMimeType) != type) {
    // The first extension of the type keeps what the desktop had; later ones copy it.
    const QString holder = HolderOf(type, ext);
    bool had = false;
    bool made = false;
    QString previous;
    if (!holder.isEmpty()) {
      win::TRegistry src(win::HKEY_CURRENT_USER);
      const bool open = src.OpenKeyReadOnly(kFileExts + holder);
      had = open && src.ValueExists(kDefaultBackup);
      previous = had ? src.ReadString(kDefaultBackup) : QString();
      made = open && src.ReadString(kGroupMade) == QLatin1String("1");
    } else {
      const win::TMimeAppsState s = win::ReadUserMimeApps(type);
      // A default naming the viewer that no extension holds is left over, not the user's choice.
      had = s.Has[win::TMimeAppsState::Default] && s.Value[win::TMimeAppsState::Default] != kDesktopId;
      previous = s.Value[win::TMimeAppsState::Default];
      // A group holding only the viewer's lines was made by the viewer when a held extension
      // says so; an empty one the user had is not.
      const win::TMimeAppsGroup group = win::UserMimeAppsGroup(win::TMimeAppsState::Default, kDesktopId);
      made = group == win::TMimeAppsGroup::Absent ||
             (group == win::TMimeAppsGroup::OnlyNaming && HeldGroupMade());
    }
    if (had)
      fileExts.WriteString(kDefaultBackup, previous);
    else
      fileExts.DeleteValue(kDefaultBackup);
    if (made)
      fileExts.WriteString(kGroupMade, QStringLiteral("1"));
    else
      fileExts.DeleteValue(kGroupMade);
    fileExts.WriteString(kMimeType, type);
  }
  defaults.emplace_back(type, kDesktopId);
}

void GiveBackDesktopType(const QString& ext, win::TRegistry& fileExts, TDefaults& defaults) {
  const QString type = fileExts.ReadString(kMimeType);
  if (type.isEmpty() || !HolderOf(type, ext).isEmpty()) return;  // another extension still holds it
  // A default the user chose since is the user's.
  if (win::ReadUserMimeApps(type).Value[win::TMimeAppsState::Default] != kDesktopId) return;
  if (fileExts.ValueExists(kDefaultBackup))
    defaults.emplace_back(type, fileExts.ReadString(kDefaultBackup));
  else
    defaults.emplace_back(type, std::nullopt);
  if (fileExts.ReadString(kGroupMade) == QLatin1String("1")) defaults.GroupMade = true;
}

void RegisterExtension(const QString& ext, TDefaults& defaults) {
  const QString cls = ClassName(ext);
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
    win::TRegistry fileExts(win::HKEY_CURRENT_USER);
    Open(fileExts, kFileExts + ext, true);
    fileExts.WriteString(kProgidBackup, fileExts.ReadString(QStringLiteral("progid")));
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
  // On the desktop: the type's default application, for the types the viewer opens.
  if (const QString type = DesktopTypeOf(ext); !type.isEmpty()) TakeDesktopType(ext, type, defaults);
}

void RemoveExtension(const QString& ext, TDefaults& defaults) {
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
  if (!fileExts.OpenKey(kFileExts + ext, false)) return;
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
  GiveBackDesktopType(ext, fileExts, defaults);
  for (const QString& name : {kProgidBackup, kMimeType, kDefaultBackup, kGroupMade})
    fileExts.DeleteValue(name);
}

// The desktop's side of a run: the desktop entry exists before a default names it, and no
// default names it any more when it goes.
void ApplyDesktop(const TDefaults& defaults, bool registering) {
  if (registering) {
    for (const auto& [type, app] : defaults) win::InstallOwnMimeType(type);
    WriteDesktopEntry();
  }
  if (!defaults.empty()) win::WriteUserDefaultApplications(defaults, defaults.GroupMade);
  if (!registering) {
    WriteDesktopEntry();
    win::RemoveOwnMimeTypesExcept(HeldTypes().values());
  }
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

namespace {
QString CheckedExtension(const QString& AExt) {
  QString ext = AExt.trimmed().toUpper();
  if (!ext.startsWith('.')) ext.prepend('.');
  // A name from a list: it must stay one key below the classes.
  if (ext.size() < 2 || ext.contains('\\') || ext.contains('/'))
    throw win::ERegistryException(("Invalid extension " + AExt).toStdString());
  return ext;
}
}  // namespace

void SetFileLink(const QString& AExt, bool ARegister) {
  const QString ext = CheckedExtension(AExt);
  win::TRegistryBatch batch;
  TDefaults defaults;
  if (ARegister)
    RegisterExtension(ext, defaults);
  else
    RemoveExtension(ext, defaults);
  batch.Commit();
  ApplyDesktop(defaults, ARegister);
}

TFileLinkResult SetFileLinkList(const QString& AList, bool ARegister) {
  TFileLinkResult result;
  // One write of the settings for the whole list, and one of the desktop's defaults.
  win::TRegistryBatch batch;
  TDefaults defaults;
  auto fail = [&](const QString& entry, const std::exception& e) {
    result.Failed << entry;
    // In the interface's language, with the file and the reason on lines of their own.
    result.Messages << entry + ": " + UserMessage(QString::fromUtf8(e.what()));
  };
  for (const QString& entry : AList.split('|')) {
    if (entry.isEmpty()) continue;
    result.Done << entry;
    try {
      const QString ext = CheckedExtension(entry);
      if (ARegister)
        RegisterExtension(ext, defaults);
      else
        RemoveExtension(ext, defaults);
    } catch (const std::exception& e) {
      fail(entry, e);
    }
  }
  try {
    batch.Commit();
    ApplyDesktop(defaults, ARegister);
  } catch (const std::exception& e) {
    for (const QString& entry : result.Done)
      if (!result.Failed.contains(entry)) fail(entry, e);
  }
  return result;
}

}  // namespace viewer
