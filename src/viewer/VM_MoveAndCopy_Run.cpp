#include "VM_MoveAndCopy_Run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "VM_DM_Unit.h"
#include "VM_FileOps.h"
#include "shell/ShellObject.h"

namespace viewer::movecopy {

namespace {

QString WithSlash(const QString& folder) {
  return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

QString TargetFolder(TSavePathRadioType ARadio, const QString& ARowFolder, const QString& AFolderText) {
  switch (ARadio) {
    case sprOriginal:
      return WithSlash(ARowFolder);
    case sprLowOriginal:
      if (ARowFolder.isEmpty() || AFolderText.isEmpty()) return {};
      return WithSlash(WithSlash(ARowFolder) + AFolderText);
    case sprUserSelect:
      return WithSlash(AFolderText);
  }
  return {};
}

QString TargetPath(const QString& AFolder, const QString& ATargetName) {
  return WithSlash(AFolder) + QFileInfo(ATargetName).fileName();
}

TFileOutcome MoveOrCopyFile(const QString& AOld, const QString& ANew, int AType, int AComboIndex, bool ADelSource,
                            const std::function<bool(const QString&)>& AAsk, QString* AError) {
  if (fileops::SameFile(AOld, ANew)) return TFileOutcome::SameFile;
  const QFileInfo target(ANew);
  const bool exists = target.exists() || target.isSymLink();
  fileops::TMoveResult result;
  if (!exists) {
    result = fileops::MoveOrCopy(AOld, ANew, AType, AError);
  } else {
    if (AComboIndex == 1) return TFileOutcome::Skipped;
    if (AComboIndex == 0 && !(AAsk && AAsk(ANew))) return TFileOutcome::Skipped;
    result = fileops::MoveOrCopyOver(AOld, ANew, AType, AError);
  }
  if (result != fileops::TMoveResult::Done) return TFileOutcome::Failed;
  // Only after this call produced the target: a copy then ends as a move.
  if (ADelSource && QFileInfo::exists(AOld) && !QFile::remove(AOld) && AError)
    *AError = TVM_DM::_T(QStringLiteral("원본 파일을 지우지 못했습니다: ")) + AOld;
  return TFileOutcome::Done;
}

TRunReport Run(const std::vector<TRow>& ARows, TSavePathRadioType ARadio, const QString& AFolderText, int AType,
               int AComboIndex, bool ADelSource, const std::function<bool(const QString&)>& AAsk,
               const std::function<void(int)>& AProgress) {
  TRunReport report;
  // A sub-folder name that would lead elsewhere is refused before anything moves.
  if (ARadio == sprLowOriginal && !shell::checkPlainName(AFolderText).isEmpty()) {
    report.Stopped = true;
    report.Failures << shell::checkPlainName(AFolderText);
    return report;
  }
  for (int i = 0; i < int(ARows.size()); ++i) {
    if (AProgress) AProgress(i);
    const TRow& row = ARows[size_t(i)];
    const QString folder = TargetFolder(ARadio, row.Folder, AFolderText);
    if (folder.isEmpty()) {
      report.Stopped = true;
      return report;
    }
    if (ARadio == sprLowOriginal && !QFileInfo(folder).isDir()) {
      if (!QDir().mkpath(folder)) {
        report.Failures << TVM_DM::_T(QStringLiteral("폴더를 만들지 못했습니다: ")) + folder;
        continue;
      }
      if (!report.CreatedFolders.contains(folder)) report.CreatedFolders << folder;
    }
    const QString source = WithSlash(row.Folder) + row.Caption;
    const QString target = TargetPath(folder, row.TargetName);
    QString why;
    switch (MoveOrCopyFile(source, target, AType, AComboIndex, ADelSource, AAsk, &why)) {
      case TFileOutcome::Done:
        ++report.Done;
        if (!why.isEmpty()) report.Failures << why;
        break;
      case TFileOutcome::Failed:
        report.Failures << source + QStringLiteral(" → ") + target + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        break;
      case TFileOutcome::SameFile:
      case TFileOutcome::Skipped:
        break;
    }
  }
  if (AProgress) AProgress(int(ARows.size()));
  return report;
}

}  // namespace viewer::movecopy
