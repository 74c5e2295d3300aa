#pragma once
// TZTHTTPDownload: fetches a list of files over HTTP one after the other, blocking the
// caller, with progress events. Connection and per-item failures are kept as text in
// ErrorMsg; a response without a numeric Content-Length and file errors raise.
//
// A file is installed only when its bytes match the item's SHA-256: it is written to a
// temporary file beside the target and renamed over the target after the whole body
// arrived and matched, so a failed download never damages what was there.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "rtl/Classes.h"

namespace net {
class TInternetSession;
}

namespace updater {

// The file name an address names: the text after the last "/" of its path.
QString UrlFileName(const QString& url);

class TDownLoadItem : public rtl::TPersistent {
public:
  const char* ClassName() const override { return "TDownLoadItem"; }

  void* Data() const { return FData; }
  void SetData(void* v) { FData = v; }
  const QString& URL() const { return FURL; }
  // An address without "://" gets "http://"; FileName becomes the text after the last "/".
  void SetURL(const QString& v);
  const QString& LocalDir() const { return FLocalDir; }
  // Stored with a trailing "/".
  void SetLocalDir(const QString& v);
  const QString& ContentType() const { return FContentType; }
  void SetContentType(const QString& v) { FContentType = v; }
  int FileSize() const { return FFileSize; }
  void SetFileSize(int v) { FFileSize = v; }
  const QString& FileName() const { return FFileName; }
  void SetFileName(const QString& v) { FFileName = v; }
  double FileVer() const { return FFileVer; }
  void SetFileVer(double v) { FFileVer = v; }
  bool Converted() const { return FConverted; }
  void SetConverted(bool v) { FConverted = v; }
  const QString& ParamStr() const { return FParamStr; }
  void SetParamStr(const QString& v) { FParamStr = v; }
  bool ShellexcuteEndWait() const { return FShellexcuteEndWait; }
  void SetShellexcuteEndWait(bool v) { FShellexcuteEndWait = v; }
  // Expected SHA-256 of the file, 64 hex digits.
  const QString& Sha256() const { return FSha256; }
  void SetSha256(const QString& v) { FSha256 = v; }

  QString FullFileName() const { return FLocalDir + FFileName; }

  // Copies URL, LocalDir, FileSize, FileName and Sha256 from another item.
  void Assign(const rtl::TPersistent* source) override;

private:
  void* FData = nullptr;
  QString FURL;
  QString FLocalDir;
  QString FContentType;
  int FFileSize = 0;
  QString FFileName;
  double FFileVer = 0;
  bool FConverted = false;
  QString FParamStr;
  bool FShellexcuteEndWait = false;
  QString FSha256;
};

class TDownLoadItems {
public:
  TDownLoadItem* Add();
  TDownLoadItem* GetItem(int index) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  void Delete(int index);
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TDownLoadItem>> FItems;
};

using TOnDownloadBegin = std::function<void(rtl::TObject* Sender)>;
using TOnDownloadEnd = std::function<void(rtl::TObject* Sender)>;
using TOnDownloadStop = std::function<void(rtl::TObject* Sender)>;
using TOnItemDownloadBegin = std::function<void(rtl::TObject* Sender, TDownLoadItem* AItem)>;
using TOnItemDownloadEnd = std::function<void(rtl::TObject* Sender, TDownLoadItem* AItem)>;
using TOnItemGetHeader = std::function<void(rtl::TObject* Sender, TDownLoadItem* AItem)>;
using TOnItemDownloadProgress =
    std::function<void(rtl::TObject* Sender, TDownLoadItem* AItem, int CurrentBytes, int TotalBytes)>;

class TZTHTTPDownload : public rtl::TObject {
public:
  TZTHTTPDownload();
  ~TZTHTTPDownload() override;
  const char* ClassName() const override { return "TZTHTTPDownload"; }

  const QString& Version() const { return FVersion; }
  const QString& Agent() const { return FAgent; }
  void SetAgent(const QString& v) { FAgent = v; }
  const QString& ErrorMsg() const { return FErrorMsg; }
  void SetErrorMsg(const QString& v) { FErrorMsg = v; }
  TDownLoadItems& DownLoadItems() { return FDownLoadItems; }

  // Time-outs of the connection: to connect, and for a server that stays silent (ms).
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int ms) { FConnectTimeout = ms; }
  int ReceiveTimeout() const { return FReceiveTimeout; }
  void SetReceiveTimeout(int ms) { FReceiveTimeout = ms; }
  // How long a target that another program still runs from is waited for (ms).
  int BusyTimeout() const { return FBusyTimeout; }
  void SetBusyTimeout(int ms) { FBusyTimeout = ms; }
  // Time for a whole DownLoad (ms, 0: none): the item under way when it runs out is
  // incomplete, and the items after it are not fetched.
  int Deadline() const { return FDeadline; }
  void SetDeadline(int ms) { FDeadline = ms; }
  // When set (a folder with its "/"): targets must lie below it, and no folder between it and
  // a target, nor the target itself, may be a symbolic link.
  const QString& RootDir() const { return FRootDir; }
  void SetRootDir(const QString& v) { FRootDir = v; }
  // A download that receives fewer than bytesPerSecond on average over windowMs ends as failed
  // (0: no floor); by default 1 KB/s over 30 s.
  void SetMinRate(int bytesPerSecond, int windowMs) {
    FMinBytesPerSecond = bytesPerSecond;
    FMinRateWindow = windowMs;
  }
  // Redirects of a download to plain http are followed only to this machine.
  void SetPlainHttpRedirectsToLoopbackOnly(bool v) { FPlainHttpRedirectsToLoopbackOnly = v; }
  // The largest file taken (bytes): a reply without a length is read up to it, a longer one
  // fails, and a declared length above it ends the run.
  int MaxFileSize() const { return FMaxFileSize; }
  void SetMaxFileSize(int bytes) { FMaxFileSize = bytes; }

  // Fetches every item; blocks until all are done or Stop was called.
  void DownLoad();
  // Ends the running download after the current block; safe from another thread.
  void Stop() { FStop = true; }

  TOnDownloadBegin OnDownloadBegin;
  TOnDownloadEnd OnDownloadEnd;
  TOnDownloadStop OnDownloadStop;
  TOnItemDownloadBegin OnItemDownloadBegin;
  TOnItemDownloadEnd OnItemDownloadEnd;
  TOnItemGetHeader OnItemGetHeader;
  TOnItemDownloadProgress OnItemDownloadProgress;

private:
  // False when the run must end (a reply whose length cannot be right).
  bool DownloadOneItem(net::TInternetSession& session, TDownLoadItem& item, int timeLeft);
  bool WaitUntilWritable(const QString& fileName) const;
  bool PassesNoLink(const QString& target) const;

  QString FVersion = QStringLiteral("v1.0");
  std::atomic<bool> FStop{false};
  QString FAgent = QStringLiteral("TQXWinHTTPDownload");
  QString FErrorMsg;
  TDownLoadItems FDownLoadItems;
  int FConnectTimeout = 60000;
  int FReceiveTimeout = 30000;
  int FBusyTimeout = 10000;
  int FDeadline = 0;
  int FMinBytesPerSecond = 1024;
  int FMinRateWindow = 30000;
  QString FRootDir;
  bool FPlainHttpRedirectsToLoopbackOnly = false;
  int FMaxFileSize = 1 << 30;
};

}  // namespace updater
