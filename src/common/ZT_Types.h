#pragma once
// Records of the utility units.
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace viewer {

// What a link file tells about its target.
struct TShellLinkInfoStruct {
  QString FullPathAndNameOfLinkFile;
  QString FullPathAndNameOfFileToExecute;
  QString ParamStringsOfFileToExecute;
  QString FullPathAndNameOfWorkingDirectory;
  QString Description;
  QString FullPathAndNameOfFileContainingIcon;
  int IconIndex = 0;
  uint16_t HotKey = 0;
  int ShowCommand = 0;
  struct {
    bool Exists = false;
    bool Directory = false;
    int64_t FileSize = 0;
    QDateTime LastWriteTime;
  } FindData;  // the target's
};

// A module's handle and one procedure's address, looked up once.
struct TProcCache {
  void* Module = nullptr;
  void* Proc = nullptr;
};

}  // namespace viewer
