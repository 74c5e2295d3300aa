#pragma once
// What one batch run of the tool dialogs (resize, rotate, format conversion, move and copy)
// keeps to itself: where its results may go, the files it has written, and what it tells the
// user once it is through. A run never replaces a file it wrote itself and never writes
// outside the folder the user chose.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "VM_Type.h"

namespace viewer::batch {

// Why a destination cannot take results, "" when it can. A sub-folder is a relative path of
// plain names ("sub" or "sub/deeper"; no "..", no leading "/"); a chosen folder is an
// absolute path. Checked before the first file is written.
QString CheckDestination(TSavePathRadioType ARadio, const QString& AFolderText);

// The folder with a trailing "/" that results of a file in ASourceFolder go to; "" with the
// reason in AWhy when there is none (a destination CheckDestination refuses, or a sub-folder
// that a link would lead out of the source folder). Nothing is created here.
QString DestinationFolder(TSavePathRadioType ARadio, const QString& ASourceFolder, const QString& AFolderText,
                          QString* AWhy = nullptr);

// The folder with a trailing "/" ("" stays "").
QString WithSlash(const QString& AFolder);

// The file a row's result goes to: the destination folder of ASource's folder joined with
// ATargetName; "" when there is none (see DestinationFolder) or the name is no plain file name.
QString RowTarget(TSavePathRadioType ARadio, const QString& ASource, const QString& AFolderText,
                  const QString& ATargetName);

// ATarget is a symbolic link (dangling or not) whose end, its chain of links followed, lies
// outside AFolder: a write to it would land there.
bool LinkLeadsOutside(const QString& ATarget, const QString& AFolder);

class TBatchRun {
public:
  // Before the first write, each row of the run: its source and its target ("" for none).
  void Plan(const QString& ASource, const QString& ATarget);
  // A row whose source is another row's target, written already or still to be: it is left,
  // and so is its file (never read as a source, never deleted), and it is reported. Judged
  // from the whole plan, so the rows' order does not matter. True when the row is left.
  bool LeavesTakenSource(const QString& ASource, const QString& ATarget);

  // ATarget is a file this run wrote (or moved or copied there).
  bool Produced(const QString& ATarget) const;
  void AddProduced(const QString& ATarget);

  // A later row whose target this run had written: it is left, and so is its source.
  void AddCollision(const QString& ASource, const QString& ATarget);
  // A file that could not be read (so nothing was written for it and it stays).
  void AddUnread(const QString& ASource);
  // A row whose target is a link leading out of the folder: not written, its source stays.
  void AddOutsideLink(const QString& ASource, const QString& ATarget);

  // Writes a row's result other than from its pixels (a JPEG turned without decoding it): true
  // when it wrote ATarget, false to leave the write to the pixels. ARow is the dialog's row.
  std::function<bool(int ARow, const QString& ASource, const QString& ATarget)> WriteRow;

  QStringList Collisions() const { return FCollisions; }
  QStringList TakenSources() const { return FTakenSources; }
  QStringList Unread() const { return FUnread; }
  // One message for what the user should hear after the run, "" when nothing.
  QString Message() const;

private:
  QSet<QString> FProduced;                 // canonical paths
  QHash<QString, QSet<QString>> FPlanned;  // a target's key: the keys of the sources written to it
  QStringList FTakenSources;
  QStringList FCollisions;
  QStringList FUnread;
  QStringList FOutsideLinks;
};

// The reason the tool dialogs' loader gave for a file it could not read (out of memory, over
// the picture limit, damaged data), kept for the message after the run; "" when it gave none
// or read the file since.
void NoteReadFailure(const QString& APath, const QString& AReason);
QString ReadFailure(const QString& APath);

// The text the batch shows for files it could not read: one line per file with its reason.
QString UnreadMessage(const QStringList& AFiles);
// The text for later rows whose targets the run had made ("source → target" lines).
QString CollisionMessage(const QStringList& ACollisions);
// The text for rows whose sources the run writes ("source → target" lines).
QString TakenSourceMessage(const QStringList& ARows);

}  // namespace viewer::batch
