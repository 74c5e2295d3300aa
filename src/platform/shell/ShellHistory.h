#pragma once
// The folders a tree has shown, with the current position, for back and forward.
//
// The list starts with two entries of no path, places above every folder (the desktop and the
// computer) that back never reaches, so the first folder visited is entry 2 and the browser's
// history menu lists from there.
#include <QObject>
#include <QStringList>

namespace shell {

class ShellHistory : public QObject {
  Q_OBJECT
public:
  explicit ShellHistory(QObject* parent = nullptr);

  const QStringList& entries() const { return FEntries; }
  int position() const { return FPosition; }
  int count() const { return FEntries.size(); }
  QString current() const { return FEntries.value(FPosition); }

  // A new folder: drops the entries after the current one, appends it and makes it current.
  // Visiting the current folder again changes nothing.
  void visit(const QString& path);
  // Moves by delta entries without recording anything; false (and no move) when the target
  // lies outside the list or has no path. Emits moved(path) on success.
  bool moveInHistory(int delta);

signals:
  void moved(const QString& path);

private:
  QStringList FEntries;
  int FPosition = 1;
};

}  // namespace shell
