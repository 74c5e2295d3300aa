#pragma once
// What one batch run of the tool dialogs (resize, rotate, format conversion, move and copy)
// keeps to itself: where its results may go, the files it has written, and what it tells the
// user once it is through. A run never replaces a file it wrote itself and never writes
// outside the folder the user chose.
#include <QSet>
#include <QString>
#include <QStringList>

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

// ATarget is a symbolic link (dangling or not) whose end, its chain of links followed, lies
// outside AFolder: a write to it would land there.
bool LinkLeadsOutside(const QString& ATarget, const QString& AFolder);

class TBatchRun {
public:
  // ATarget is a file this run wrote (or moved or copied there).
  bool Produced(const QString& ATarget) const;
  void AddProduced(const QString& ATarget);

  // A later row whose target this run had written: it is left, and so is its source.
  void AddCollision(const QString& ASource, const QString& ATarget);
  // A file that could not be read (so nothing was written for it and it stays).
  void AddUnread(const QString& ASource);
  // A row whose target is a link leading out of the folder: not written, its source stays.
  void AddOutsideLink(const QString& ASource, const QString& ATarget);

  QStringList Collisions() const { return FCollisions; }
  QStringList Unread() const { return FUnread; }
  // One message for what the user should hear after the run, "" when nothing.
  QString Message() const;

private:
  QSet<QString> FProduced;  // canonical paths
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

}  // namespace viewer::batch
