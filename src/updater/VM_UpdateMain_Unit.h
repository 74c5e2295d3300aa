#pragma once
// The update program's one form. All the work happens while it is created: a running viewer
// is ended, the update document is fetched, every file newer than its recorded version is
// downloaded below the program's folder, and the shell extension is registered again. The
// form's destruction reports the run to the usage counter.
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "ZT_HttpDownLoad.h"
#include "rtl/Streams.h"

class QLabel;
class QProgressBar;

namespace updater {

struct TUpdateItem {
  QString Name;  // file name: the text after the last "/" of the address
  QString DownLoadUrl;
  QString LocalDir;  // folder below the updater's folder
  double Ver = 0;
  QString Sha256;  // expected digest of the file, hex
};

class TUpdateItemList {
public:
  void AddItem(const TUpdateItem& item) { FItems.push_back(std::make_unique<TUpdateItem>(item)); }
  void DeleteItem(int index);
  TUpdateItem* GetItem(int index) const;
  int Count() const { return static_cast<int>(FItems.size()); }

private:
  std::vector<std::unique_ptr<TUpdateItem>> FItems;
};

// The window class the viewer's main window announces itself by.
inline constexpr const char* kViewerWindowClass = "TVM_Main_Form";
// Registry key of the installed versions, one 8-byte float per file name.
inline constexpr const char* kUpdateKey = "Software\\Vemmix\\Update";
inline constexpr int kDocumentTimeout = 3000;
// An update document of many thousand entries takes a few megabytes: a longer one, one still
// arriving after this many ms, or one that trickles below the rate floor, is not read.
inline constexpr int64_t kMaxDocumentBytes = int64_t{16} << 20;
inline constexpr int kDocumentDeadline = 60000;
inline constexpr int kMinBytesPerSecond = 1024;
inline constexpr int kMinRateWindow = 30000;
// The whole run's downloads end after this many ms, however slowly a server trickles.
inline constexpr int kDownloadDeadline = 10 * 60 * 1000;

// Ends the process that owns a window (or the process id itself), but only when it runs
// `expectedExe` for this user.
bool KillProcess(uintptr_t AHandle, bool AIsProcessId, const QString& expectedExe);
// True on a 64-bit x86 machine: its section of the update document is "x64".
bool IsWindows64();
QString ExtractUrlFileName(const QString& text);
// GET into the stream from position 0; false (and an empty stream) on any failure, a body
// above kMaxDocumentBytes, one that takes longer than kDocumentDeadline or one slower than the
// rate floor included.
bool HttpGetToStream(const QString& AURL, rtl::TMemoryStream& AStream, int ATimeout);
// Reports a run to the usage counter: mode "I", "U", "L" or "E" by AType; false on failure.
bool SendUsageCount(int AType);
// The entries of an update document's section for this machine ("x64" or "x32"), appended
// in document order; false (nothing appended) when the bytes are no XML document.
bool ParseUpdateDocument(const QByteArray& bytes, bool x64, TUpdateItemList& out);
// A "localdir" of the update document as a clean relative folder ("" for the program's
// folder itself); false when it is absolute or climbs out with "..".
bool CleanLocalDir(const QString& text, QString& out);

class TVM_Update_Form : public QWidget {
  Q_OBJECT
public:
  // appDir: the program's folder with its trailing "/" (default: the executable's folder).
  explicit TVM_Update_Form(const QString& appDir = QString(), QWidget* parent = nullptr);
  ~TVM_Update_Form() override;

  bool UpdatedEx() const { return FUpdated; }
  TZTHTTPDownload& ZTHTTPDownload1() { return FZTHTTPDownload1; }
  const TUpdateItemList& UpdateList() const { return *FUpdateList; }
  QString AppDir() const { return FAppDir; }

private:
  void FormCreate();
  void FormDestroy();
  void LoadUpdateList();
  void ZTHTTPDownload1DownloadBegin(rtl::TObject* Sender);
  void ZTHTTPDownload1ItemDownloadProgress(rtl::TObject* Sender, TDownLoadItem* AItem, int CurrentBytes,
                                           int TotalBytes);
  void ZTHTTPDownload1ItemDownloadEnd(rtl::TObject* Sender, TDownLoadItem* AItem);
  void ZTHTTPDownload1DownloadEnd(rtl::TObject* Sender);

  QString FAppDir;
  QLabel* Image1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  TZTHTTPDownload FZTHTTPDownload1;
  bool FUpdated = false;
  std::unique_ptr<TUpdateItemList> FUpdateList;
};

}  // namespace updater
