/*
 * Keeps the list of files recorded by cut and copy, and moves or copies files and folders so that
 * an existing target is left alone. MoveOrCopy first tries a kernel rename with RENAME_NOREPLACE.
 * A copy, or a move the kernel refuses across file systems (EXDEV), is built by CopyTree under a
 * free hidden temporary name in the target folder and then renamed into place; a move removes its
 * source only after that. MoveOrCopyOver follows the same path with plain rename(2), which
 * replaces a target file. Trashing goes through GIO, and the clipboard carries URLs plus the GNOME
 * and KDE cut marks.
 */
#include "VM_FileOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "VM_DM_Unit.h"
#include "rtl/Exceptions.h"

// GIO's headers name a member "signals", which Qt's headers define as a keyword.
#undef signals
#include <gio/gio.h>

namespace viewer {

// Each item is owned by FItems through unique_ptr; GetItem hands out raw pointers that stay valid
// until Clear or the list's destruction.
void TCutCopyList::AddItem(const QString& AFilePath, int AMode) {
  auto item = std::make_unique<TSetCutCopyItem>();
  item->OriFileName = AFilePath;
  item->Mode = AMode;
  FItems.push_back(std::move(item));
}

void TCutCopyList::Clear() { FItems.clear(); }

// With 3 items, index 3 or -1 raises EListError instead of reading past the vector.
PSetCutCopyItem TCutCopyList::GetItem(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw rtl::EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FItems[size_t(AIndex)].get();
}

namespace fileops {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// QFileInfo follows links, so a dangling link reports exists() false; isSymLink still sees it, so
// a broken link counts as present and is never overwritten.
bool ExistsOrLink(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// A link to a folder counts as a file here, so RemoveTree deletes the link and not the tree it
// points to.
bool IsRealDir(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && !info.isSymLink();
}

// rename that fails instead of replacing an existing target.
int RenameNoReplace(const QString& from, const QString& to) {
  // RENAME_NOREPLACE makes the check and the rename one step in the kernel, so an entry created at
  // `to` after the earlier ExistsOrLink check still gives EEXIST instead of being replaced.
  if (::renameat2(AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(), RENAME_NOREPLACE) ==
      0)
    return 0;
  return errno;
}

// Folder "/p" and name "a.jpg" give a hidden name such as "/p/.a.jpg.part-1k3f9z" (random base-36
// suffix); the loop retries until no entry, not even a dangling link, has that name.
QString FreeTemporaryName(const QString& folder, const QString& name) {
  for (;;) {
    const QString candidate =
        QStringLiteral("%1/.%2.part-%3")
            .arg(folder, name, QString::number(QRandomGenerator::global()->generate(), 36));
    if (!ExistsOrLink(candidate)) return candidate;
  }
}

// A full copy of a file, a link or a folder tree at `to`, which must not exist.
bool CopyTree(const QString& from, const QString& to) {
  // Links are copied as links: readlink's text is written as a new symlink, and only the first n
  // bytes are used because readlink adds no terminator.
  const QFileInfo info(from);
  if (info.isSymLink()) {
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(Native(from).constData(), target.data(), size_t(target.size()));
    return n > 0 && ::symlink(target.left(n).constData(), Native(to).constData()) == 0;
  }
  if (!info.isDir()) return QFile::copy(from, to);
  // mkdir fails when `to` exists, so the "must not exist" rule holds for every sub-folder as the
  // recursion goes down.
  if (!QDir().mkdir(to)) return false;
  QDir source(from);
  const QFileInfoList entries =
      source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // The first failing entry stops the copy; the caller then removes the partial tree at the
  // temporary name.
  for (const QFileInfo& e : entries)
    if (!CopyTree(e.filePath(), to + QLatin1Char('/') + e.fileName())) return false;
  // Permissions are set after the contents are written, so a read-only source folder does not
  // block filling its own copy.
  QFile::setPermissions(to, info.permissions());
  return true;
}

void RemoveTree(const QString& path) {
  if (IsRealDir(path))
    QDir(path).removeRecursively();
  else
    QFile::remove(path);
}

TMoveResult Fail(TMoveResult r, QString* error, const QString& why) {
  if (error) *error = why;
  return r;
}

}  // namespace

TMoveResult MoveOrCopy(const QString& from, const QString& to, int mode, QString* error) {
  // Mode values other than 1 (move) and 2 (copy) fail with an empty reason.
  if (mode != 1 && mode != 2) return Fail(TMoveResult::Failed, error, QString());
  if (!ExistsOrLink(from))
    return Fail(TMoveResult::SourceMissing, error,
                TVM_DM::_T(QStringLiteral("파일을 찾을 수 없습니다: ")) + from);
  const QFileInfo target(to);
  const QString targetFolder = target.absolutePath();
  if (IsRealDir(from)) {
    // Compared on the resolved folders, so that links and "a/./b" cannot hide it.
    const QString src = QFileInfo(from).canonicalFilePath();
    const QString dst = QFileInfo(targetFolder).canonicalFilePath();
    // From "/a" to "/a/b/c" gives target folder "/a/b", which starts with "/a/", so IntoItself;
    // the added slash keeps "/ab" from matching "/a". An empty canonical path (missing target
    // folder) skips the check.
    if (!src.isEmpty() && !dst.isEmpty() && (dst == src || dst.startsWith(src + QLatin1Char('/'))))
      return Fail(TMoveResult::IntoItself, error,
                  TVM_DM::_T(QStringLiteral(
                      "폴더를 그 폴더 자신이나 하위 폴더 안으로 옮기거나 복사할 수 없습니다.")));
  }
  if (ExistsOrLink(to))
    return Fail(TMoveResult::TargetExists, error,
                TVM_DM::_T(QStringLiteral("같은 이름이 이미 있습니다: ")) + to);
  if (mode == 1) {
    const int e = RenameNoReplace(from, to);
    if (e == 0) return TMoveResult::Done;
    if (e == EEXIST)
      return Fail(TMoveResult::TargetExists, error,
                  TVM_DM::_T(QStringLiteral("같은 이름이 이미 있습니다: ")) + to);
    // Only EXDEV (a different file system) falls through to copying; every other error ends the
    // move with the system's reason.
    if (e != EXDEV) return Fail(TMoveResult::Failed, error, QString::fromLocal8Bit(std::strerror(e)));
  }
  // Copy (and a move across file systems): complete under a temporary name first.
  const QString temp = FreeTemporaryName(targetFolder, target.fileName());
  if (!CopyTree(from, temp)) {
    RemoveTree(temp);
    return Fail(TMoveResult::Failed, error, TVM_DM::_T(QStringLiteral("복사하지 못했습니다: ")) + from);
  }
  // This rename also refuses to replace, so a target that appeared during the copy gives
  // TargetExists and the copy is discarded.
  if (const int e = RenameNoReplace(temp, to); e != 0) {
    RemoveTree(temp);
    return Fail(e == EEXIST ? TMoveResult::TargetExists : TMoveResult::Failed, error,
                QString::fromLocal8Bit(std::strerror(e)));
  }
  // A move across file systems deletes the source only once the copy is in place, so any earlier
  // failure leaves the source whole.
  if (mode == 1) RemoveTree(from);
  return TMoveResult::Done;
}

TMoveResult MoveOrCopyOver(const QString& from, const QString& to, int mode, QString* error) {
  // With nothing at `to` the call goes to MoveOrCopy with its folder checks; the checks below run
  // only when something is there.
  if (!ExistsOrLink(to)) return MoveOrCopy(from, to, mode, error);
  if (mode != 1 && mode != 2) return Fail(TMoveResult::Failed, error, QString());
  if (!ExistsOrLink(from))
    return Fail(TMoveResult::SourceMissing, error,
                TVM_DM::_T(QStringLiteral("파일을 찾을 수 없습니다: ")) + from);
  // A real folder on either side fails: folders are never merged or replaced.
  if (IsRealDir(from) || IsRealDir(to))
    return Fail(TMoveResult::Failed, error, TVM_DM::_T(QStringLiteral("같은 이름이 이미 있습니다: ")) + to);
  if (mode == 1) {
    // rename(2) replaces the target in one step, or leaves both as they were.
    if (::rename(Native(from).constData(), Native(to).constData()) == 0) return TMoveResult::Done;
    if (errno != EXDEV) return Fail(TMoveResult::Failed, error, QString::fromLocal8Bit(std::strerror(errno)));
  }
  const QFileInfo target(to);
  const QString temp = FreeTemporaryName(target.absolutePath(), target.fileName());
  if (!CopyTree(from, temp)) {
    RemoveTree(temp);
    return Fail(TMoveResult::Failed, error, TVM_DM::_T(QStringLiteral("복사하지 못했습니다: ")) + from);
  }
  if (::rename(Native(temp).constData(), Native(to).constData()) != 0) {
    // errno is saved before RemoveTree can change it.
    const int e = errno;
    RemoveTree(temp);
    return Fail(TMoveResult::Failed, error, QString::fromLocal8Bit(std::strerror(e)));
  }
  if (mode == 1) RemoveTree(from);
  return TMoveResult::Done;
}

bool SameFile(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  // canonicalFilePath is empty for a missing file, so two missing paths never count as the same
  // even when the strings match.
  return !ca.isEmpty() && ca == cb;
}

bool MoveToTrash(const QString& path, QString* error) {
  // The desktop's own trash: the entry is written as file managers read it (the original path
  // escaped as in URLs) in the home trash or in the trash at the top of the file's own file
  // system.
  GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
  GError* failure = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &failure);
  // failure is filled only on failure and freed on every path; the GFile reference is dropped
  // last.
  if (!trashed && error) *error = failure ? QString::fromUtf8(failure->message) : QString();
  if (failure) g_error_free(failure);
  g_object_unref(file);
  return trashed;
}

void SetClipboardFiles(const QStringList& paths, bool cut) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome = cut ? "cut" : "copy";
  for (const QString& p : paths) {
    const QUrl url = QUrl::fromLocalFile(p);
    urls << url;
    gnome += '\n' + url.toEncoded();
  }
  data->setUrls(urls);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
  data->setData(QStringLiteral("application/x-kde-cutselection"), cut ? "1" : "0");
  // The clipboard takes ownership of the QMimeData.
  QGuiApplication::clipboard()->setMimeData(data);
}

QStringList ClipboardFiles(bool* cut) {
  if (cut) *cut = false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return {};
  QList<QUrl> urls = data->urls();
  const QByteArray gnome = data->data(QStringLiteral("x-special/gnome-copied-files"));
  if (!gnome.isEmpty()) {
    const QList<QByteArray> lines = gnome.split('\n');
    // The GNOME verb wins for the cut flag; KDE's mark is read only when the GNOME entry is
    // absent, and no mark leaves *cut false.
    if (cut) *cut = lines.value(0).trimmed() == "cut";
    if (urls.isEmpty())
      for (qsizetype i = 1; i < lines.size(); ++i) urls << QUrl::fromEncoded(lines[i].trimmed());
  } else if (cut) {
    *cut = data->data(QStringLiteral("application/x-kde-cutselection")).startsWith('1');
  }
  QStringList files;
  for (const QUrl& url : urls)
    if (url.isLocalFile() && url.host().isEmpty()) files << QDir::cleanPath(url.toLocalFile());
  return files;
}

}  // namespace fileops
}  // namespace viewer
