#pragma once
// A log of calls that test fixtures note (the message boxes a stand-in answered, ...), oldest
// first; the viewer fixture empties it before every test.
#include <QString>
#include <QStringList>

namespace vmtest {

inline QStringList& CallLog() {
  static QStringList calls;
  return calls;
}

inline void NoteCall(const QString& call) { CallLog() << call; }

}  // namespace vmtest
