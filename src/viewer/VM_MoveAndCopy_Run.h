#pragma once
// The move and copy dialog's work on its rows, apart from the window: where each file goes,
// the duplicate handling and the source's removal.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "VM_Type.h"

namespace viewer::movecopy {

// One list row: the file's name, its target name and its folder (with its "/").
struct TRow {
  QString Caption;
  QString TargetName;
  QString Folder;
};

// The folder a row's file goes to, with a trailing "/"; empty when there is none (see
// batch::DestinationFolder). A typed folder without its separator still names the folder the
// files go into.
QString TargetFolder(TSavePathRadioType ARadio, const QString& ARowFolder, const QString& AFolderText);
// The folder joined with the file-name part of the target name.
QString TargetPath(const QString& AFolder, const QString& ATargetName);

enum class TFileOutcome { Done, SameFile, Skipped, Failed };

// Moves (1) or copies (2) AOld to ANew. AComboIndex for an existing ANew: 0 ask (AAsk says
// whether to replace it), 1 leave it, 2 replace it. A replaced target is taken over only
// by a complete result. ADelSource deletes a copy's source, and only when this call produced
// ANew. A target that is the source file itself is left alone.
TFileOutcome MoveOrCopyFile(const QString& AOld, const QString& ANew, int AType, int AComboIndex,
                            bool ADelSource, const std::function<bool(const QString& ATarget)>& AAsk,
                            QString* AError = nullptr);

struct TRunReport {
  bool Stopped = false;  // a row had no target folder: the run stopped there
  int Done = 0;
  QStringList Failures;  // one line per file that could not be moved or copied
  // "source → target" of each later row whose target this run had made: left, with its source.
  QStringList Collisions;
  // "source → target" of each row whose file another row moves or copies over: left, and so is
  // the file.
  QStringList TakenSources;
  QStringList CreatedFolders;
};

// Runs the rows in order; AProgress(i) before row i. A destination that is none stops the
// run before anything moves; a target this run made is not replaced, nor asked about; a row
// whose file is another row's target is left; a target name that is no file name is refused.
TRunReport Run(const std::vector<TRow>& ARows, TSavePathRadioType ARadio, const QString& AFolderText,
               int AType, int AComboIndex, bool ADelSource,
               const std::function<bool(const QString& ATarget)>& AAsk,
               const std::function<void(int)>& AProgress = {});

}  // namespace viewer::movecopy
