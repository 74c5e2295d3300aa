#include "VM_MoveAndCopy_Run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "VM_BatchRun.h"
#include "VM_DM_Unit.h"
#include "VM_FileOps.h"
#include "shell/ShellObject.h"

namespace viewer::movecopy {

using batch::WithSlash;

QString TargetFolder(TSavePathRadioType ARadio, const QString& ARowFolder, const QString& AFolderText) {
  return batch::DestinationFolder(ARadio, ARowFolder, AFolderText);
}

QString TargetPath(const QString& AFolder, const QString& ATargetName) {
  return WithSlash(AFolder) + QFileInfo(ATargetName).fileName();
}

TFileOutcome MoveOrCopyFile(const QString& AOld, const QString& ANew, int AType, int AComboIndex,
                            bool ADelSource, const std::function<bool(const QString&)>& AAsk,
                            QString* AError) {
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

TRunReport Run(const std::vector<TRow>& ARows, TSavePathRadioType ARadio, const QString& AFolderText,
               int AType, int AComboIndex, bool ADelSource, const std::function<bool(const QString&)>& AAsk,
               const std::function<void(int)>& AProgress) {
  TRunReport report;
  // A destination that is none (an empty or relative chosen folder, a sub-folder that would
  // lead elsewhere) is refused before anything moves.
  if (const QString why = batch::CheckDestination(ARadio, AFolderText); !why.isEmpty()) {
    report.Stopped = true;
    report.Failures << why;
    return report;
  }
  batch::TBatchRun run;
  const auto sourceOf = [](const TRow& row) { return WithSlash(row.Folder) + row.Caption; };
  // Every row's target is known before the first file moves: a file that another row moves or
  // copies over is never moved itself, whatever the rows' order.
  for (const TRow& row : ARows)
    run.Plan(sourceOf(row), batch::RowTarget(ARadio, sourceOf(row), AFolderText, row.TargetName));
  for (int i = 0; i < int(ARows.size()); ++i) {
    if (AProgress) AProgress(i);
    const TRow& row = ARows[size_t(i)];
    const QString source = sourceOf(row);
    QString why = shell::checkPlainName(row.TargetName);
    if (!why.isEmpty()) {  // a prefix holding "/" would put the file elsewhere
      report.Failures << source + QStringLiteral(" → ") + row.TargetName + QStringLiteral(": ") + why;
      continue;
    }
    const QString folder = batch::DestinationFolder(ARadio, row.Folder, AFolderText, &why);
    if (folder.isEmpty() && why.isEmpty()) {
      report.Stopped = true;
      return report;
    }
    if (folder.isEmpty()) {  // its sub-folder would lead out of its folder
      report.Failures << why;
      continue;
    }
    if (ARadio == sprLowOriginal && !QFileInfo(folder).isDir()) {
      if (!QDir().mkpath(folder)) {
        report.Failures << TVM_DM::_T(QStringLiteral("폴더를 만들지 못했습니다: ")) + folder;
        continue;
      }
      if (!report.CreatedFolders.contains(folder)) report.CreatedFolders << folder;
    }
    const QString target = TargetPath(folder, row.TargetName);
    if (run.LeavesTakenSource(source, target)) continue;
    // What this run moved or copied there stays, in every mode: the user is never asked to
    // replace it (in a move its source is gone already).
    if (run.Produced(target) && !fileops::SameFile(source, target)) {
      run.AddCollision(source, target);
      continue;
    }
    switch (MoveOrCopyFile(source, target, AType, AComboIndex, ADelSource, AAsk, &why)) {
      case TFileOutcome::Done:
        ++report.Done;
        run.AddProduced(target);
        if (!why.isEmpty()) report.Failures << why;
        break;
      case TFileOutcome::Failed:
        report.Failures << source + QStringLiteral(" → ") + target +
                               (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        break;
      case TFileOutcome::SameFile:
      case TFileOutcome::Skipped:
        break;
    }
  }
  report.Collisions = run.Collisions();
  report.TakenSources = run.TakenSources();
  if (AProgress) AProgress(int(ARows.size()));
  return report;
}

}  // namespace viewer::movecopy
