/*
 * Renames a file or folder inside its own folder and makes new folders, both behind
 * checkPlainName, and turns every failure into a message for the user instead of an error code.
 * renameInPlace builds the target from the source's folder plus the new name and goes through
 * renameNoReplace, so an existing entry is never overwritten. createFolder tries the bare name,
 * then numbered variants, letting mkdir itself decide which one is free. ShellObject holds one
 * path, moves it only after a rename succeeds, and asks ThumbnailService for its thumbnail
 * synchronously.
 */
#include "shell/ShellObject.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "i18n/GnuGetText.h"
#include "shell/ThumbnailService.h"

namespace shell {

using i18n::_T;

namespace {

// Avoids a doubled separator: folder "/" and name "a" give "/a", folder "/tmp" gives "/tmp/a".
QString joinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// rename(2) that refuses an existing target. File systems without RENAME_NOREPLACE get a
// hard link for files (which also refuses an existing target) and a checked rename for
// folders.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
  // RENAME_NOREPLACE makes the existence check and the rename one step; only EINVAL or ENOSYS,
  // meaning the flag or call is unsupported, lead to the fallback, and any other error is final.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::lstat(from.constData(), &st) != 0) return errno;
  // link fails with EEXIST when the target exists, which gives files the same no-replace rule;
  // removing the source then completes the move.
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.constData(), to.constData()) != 0) return errno;
    if (::unlink(from.constData()) != 0) {
      // When the source cannot be removed, the new link is dropped so the file does not stay under
      // both names, and the unlink's error is returned.
      const int err = errno;
      ::unlink(to.constData());
      return err;
    }
    return 0;
  }
  // Folders cannot be hard-linked, so an lstat of the target comes first and only a missing target
  // lets rename go ahead.
  if (::lstat(to.constData(), &st) == 0) return EEXIST;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

QString checkPlainName(const QString& name) {
  if (name.trimmed().isEmpty()) return _T("이름을 입력하세요.");
  if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
    return _T("이름에는 다음 문자를 쓸 수 없습니다: /");
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return _T("이 이름은 쓸 수 없습니다: ") + name;
  // The limit counts UTF-8 bytes, not characters: a Hangul syllable takes three bytes, so 85 of
  // them already reach 255.
  if (name.toUtf8().size() > 255) return _T("이름이 너무 깁니다.");
  return QString();
}

RenameResult renameInPlace(const QString& path, const QString& newName) {
  RenameResult r;
  if (QString why = checkPlainName(newName); !why.isEmpty()) {
    r.error = why;
    return r;
  }
  const QFileInfo source(path);
  // exists() follows symlinks, so a dangling link would count as missing; isSymLink keeps such
  // links renamable.
  if (!source.exists() && !source.isSymLink()) {
    r.error = _T("파일을 찾을 수 없습니다: ") + path;
    return r;
  }
  const QString target = joinPath(source.path(), newName);
  // The comparison is case-sensitive, so "a" to "A" still renames.
  if (source.fileName() == newName) {  // nothing to do
    r.ok = true;
    r.newPath = source.filePath();
    r.displayName = newName;
    return r;
  }
  if (const int err = renameNoReplace(QFile::encodeName(source.filePath()), QFile::encodeName(target))) {
    // ENOTEMPTY comes from renaming a folder onto a non-empty folder, so it gets the same "already
    // exists" message as EEXIST.
    r.error = err == EEXIST || err == ENOTEMPTY ? _T("같은 이름의 파일이나 폴더가 이미 있습니다: ") + newName
                                                : _T("이름을 바꿀 수 없습니다: ") + systemError(err);
    return r;
  }
  r.ok = true;
  r.newPath = target;
  r.displayName = newName;
  return r;
}

CreateFolderResult createFolder(const QString& parent, const QString& name) {
  CreateFolderResult r;
  if (QString why = checkPlainName(name); !why.isEmpty()) {
    r.error = why;
    return r;
  }
  if (!QFileInfo(parent).isDir()) {
    r.error = _T("폴더를 찾을 수 없습니다: ") + parent;
    return r;
  }
  // With "New" taken the next try is "New (2)"; the loop ends at 9999 or when a candidate would
  // pass 255 bytes, and both cases fall through to the generic error below.
  for (int n = 1; n < 10000; ++n) {
    const QString candidate = n == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(n);
    if (candidate.toUtf8().size() > 255) break;
    const QString target = joinPath(parent, candidate);
    // mkdir is the existence test here, so no separate check is needed; the 0777 mode is reduced
    // by the process umask.
    if (::mkdir(QFile::encodeName(target).constData(), 0777) == 0) {
      r.ok = true;
      r.path = target;
      return r;
    }
    if (errno != EEXIST) {
      r.error = _T("폴더를 만들 수 없습니다: ") + systemError(errno);
      return r;
    }
  }
  r.error = _T("폴더를 만들 수 없습니다: ") + name;
  return r;
}

RenameResult ShellObject::renameObject(const QString& newName) {
  RenameResult r = renameInPlace(FPath, newName);
  if (r.ok) FPath = r.newPath;
  return r;
}

QImage ShellObject::thumbnail(int w, int h) const {
  // Blocks until the thumbnail is made.
  return ThumbnailService::instance().thumbnailSync(FPath, QSize(w, h));
}

}  // namespace shell
