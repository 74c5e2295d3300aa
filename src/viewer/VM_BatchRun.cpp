#include "VM_BatchRun.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "VM_DM_Unit.h"
#include "rtl/SysUtils.h"
#include "shell/ShellObject.h"

namespace viewer::batch {

namespace {

// The parts of a sub-folder path, "" when it is none ("sub//deeper/" is "sub/deeper").
QStringList SubFolderParts(const QString& AText) { return AText.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// APath is AFolder or lies inside it (both canonical).
bool Inside(const QString& APath, const QString& AFolder) {
  return APath == AFolder || APath.startsWith(WithSlash(AFolder));
}

// Where AFolder really is: the deepest part of it that exists, with its links resolved.
QString ExistingPart(QString AFolder) {
  while (!AFolder.isEmpty()) {
    const QFileInfo info(AFolder);
    if (info.exists()) return info.canonicalFilePath();
    const QString up = info.path();
    if (up == AFolder) break;
    AFolder = up;
  }
  return {};
}

// A path as the run compares it: the file it names on disk, or for a file yet to be made, the
// real place of its folder and its name.
QString PathKey(const QString& APath) {
  const QFileInfo info(APath);
  if (info.exists()) return info.canonicalFilePath();
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : WithSlash(folder) + info.fileName();
}

}  // namespace

bool LinkLeadsOutside(const QString& ATarget, const QString& AFolder) {
  QFileInfo info(ATarget);
  if (!info.isSymLink()) return false;
  const QString folder = ExistingPart(AFolder);
  if (folder.isEmpty()) return true;
  // Followed one link at a time: a dangling end has no canonical path of its own.
  for (int hops = 0; info.isSymLink(); ++hops) {
    if (hops == 40) return true;  // a loop leads nowhere a write should go
    info = QFileInfo(info.symLinkTarget());
  }
  const QString end = ExistingPart(info.absolutePath());
  return end.isEmpty() || !Inside(WithSlash(end) + info.fileName(), folder);
}

QString WithSlash(const QString& AFolder) {
  return AFolder.isEmpty() || AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
}

QString CheckDestination(TSavePathRadioType ARadio, const QString& AFolderText) {
  switch (ARadio) {
    case sprOriginal:
      return {};
    case sprLowOriginal: {
      if (AFolderText.trimmed().isEmpty()) return shell::checkPlainName(AFolderText);
      const QString outside =
          TVM_DM::_T(QStringLiteral("하위 폴더는 원본 폴더 안의 경로로만 지정할 수 있습니다: ")) +
          AFolderText;
      if (AFolderText.startsWith(QLatin1Char('/'))) return outside;
      for (const QString& part : SubFolderParts(AFolderText)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) return outside;
        if (const QString why = shell::checkPlainName(part); !why.isEmpty()) return why;
      }
      return {};
    }
    case sprUserSelect:
      if (AFolderText.trimmed().isEmpty()) return TVM_DM::_T(QStringLiteral("저장할 폴더를 지정하세요."));
      if (!QDir::isAbsolutePath(AFolderText))
        return TVM_DM::_T(QStringLiteral("저장할 폴더는 전체 경로로 지정하세요: ")) + AFolderText;
      return {};
  }
  return {};
}

QString DestinationFolder(TSavePathRadioType ARadio, const QString& ASourceFolder, const QString& AFolderText,
                          QString* AWhy) {
  if (const QString why = CheckDestination(ARadio, AFolderText); !why.isEmpty()) {
    if (AWhy) *AWhy = why;
    return {};
  }
  switch (ARadio) {
    case sprOriginal:
      return WithSlash(ASourceFolder);
    case sprLowOriginal: {
      if (ASourceFolder.isEmpty()) return {};
      const QString folder =
          WithSlash(WithSlash(ASourceFolder) + SubFolderParts(AFolderText).join(QLatin1Char('/')));
      // A link among the existing parts may lead elsewhere: what exists must lie inside.
      const QString source = QFileInfo(ASourceFolder).canonicalFilePath();
      if (!source.isEmpty() && !Inside(ExistingPart(folder), source)) {
        if (AWhy)
          *AWhy = TVM_DM::_T(QStringLiteral("하위 폴더는 원본 폴더 안의 경로로만 지정할 수 있습니다: ")) +
                  AFolderText;
        return {};
      }
      return folder;
    }
    case sprUserSelect:
      return WithSlash(AFolderText);
  }
  return {};
}

QString RowTarget(TSavePathRadioType ARadio, const QString& ASource, const QString& AFolderText,
                  const QString& ATargetName) {
  if (!shell::checkPlainName(ATargetName).isEmpty()) return {};
  const QString folder = DestinationFolder(
      ARadio, QString::fromStdString(rtl::ExtractFilePath(ASource.toStdString())), AFolderText);
  return folder.isEmpty() ? QString() : folder + ATargetName;
}

// ---------------------------------------------------------------- one run

void TBatchRun::Plan(const QString& ASource, const QString& ATarget) {
  if (!ATarget.isEmpty()) FPlanned[PathKey(ATarget)].insert(PathKey(ASource));
}

bool TBatchRun::LeavesTakenSource(const QString& ASource, const QString& ATarget) {
  const QString source = PathKey(ASource);
  const auto planned = FPlanned.constFind(source);
  // The same file listed twice is one source: its later row meets its earlier result instead.
  if (planned == FPlanned.constEnd() || (planned->size() == 1 && planned->contains(source))) return false;
  FTakenSources << ASource + QStringLiteral(" → ") + ATarget;
  return true;
}

bool TBatchRun::Produced(const QString& ATarget) const {
  const QString canonical = QFileInfo(ATarget).canonicalFilePath();
  return !canonical.isEmpty() && FProduced.contains(canonical);
}

void TBatchRun::AddProduced(const QString& ATarget) {
  const QString canonical = QFileInfo(ATarget).canonicalFilePath();
  if (!canonical.isEmpty()) FProduced.insert(canonical);
}

void TBatchRun::AddCollision(const QString& ASource, const QString& ATarget) {
  FCollisions << ASource + QStringLiteral(" → ") + ATarget;
}

void TBatchRun::AddUnread(const QString& ASource) { FUnread << ASource; }

void TBatchRun::AddOutsideLink(const QString& ASource, const QString& ATarget) {
  FOutsideLinks << ASource + QStringLiteral(" → ") + ATarget;
}

QString TBatchRun::Message() const {
  QStringList parts;
  if (!FUnread.isEmpty()) parts << UnreadMessage(FUnread);
  if (!FCollisions.isEmpty()) parts << CollisionMessage(FCollisions);
  if (!FTakenSources.isEmpty()) parts << TakenSourceMessage(FTakenSources);
  if (!FOutsideLinks.isEmpty())
    parts << TVM_DM::_T(QStringLiteral("폴더 밖을 가리키는 링크에는 저장하지 않았고 원본을 남겼습니다:")) +
                 QLatin1Char('\n') + FOutsideLinks.join(QLatin1Char('\n'));
  return parts.join(QStringLiteral("\n\n"));
}

QString CollisionMessage(const QStringList& ACollisions) {
  return TVM_DM::_T(QStringLiteral("이 작업에서 방금 만든 파일은 덮어쓰지 않았고 원본을 남겼습니다:")) +
         QLatin1Char('\n') + ACollisions.join(QLatin1Char('\n'));
}

QString TakenSourceMessage(const QStringList& ARows) {
  return TVM_DM::_T(QStringLiteral("이 작업이 만드는 파일은 원본으로 읽지 않았고 그대로 두었습니다:")) +
         QLatin1Char('\n') + ARows.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- reasons of unread files

namespace {
QHash<QString, QString>& ReadFailures() {
  static QHash<QString, QString> failures;
  return failures;
}
}  // namespace

void NoteReadFailure(const QString& APath, const QString& AReason) {
  QHash<QString, QString>& failures = ReadFailures();
  if (AReason.isEmpty()) {
    failures.remove(APath);
    return;
  }
  // Only the reasons of a run or two are ever asked for.
  if (failures.size() >= 4096) failures.clear();
  failures.insert(APath, AReason);
}

QString ReadFailure(const QString& APath) { return ReadFailures().value(APath); }

QString UnreadMessage(const QStringList& AFiles) {
  QStringList lines;
  for (const QString& file : AFiles) {
    const QString why = ReadFailure(file);
    lines << (why.isEmpty() ? file : file + QStringLiteral(": ") + why);
  }
  return TVM_DM::_T(QStringLiteral("읽지 못한 파일은 저장하지 않았고 원본을 남겼습니다.")) +
         QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

}  // namespace viewer::batch
