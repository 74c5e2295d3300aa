/*
 * Runs one whole update from the form's constructor. FormCreate ends a running viewer, then
 * LoadUpdateList fetches the update document named by the UpdateServer setting and parses this
 * machine's section. Each entry not already recorded at its version becomes a download item below
 * FAppDir. DownLoad then fetches the items synchronously, and its events move the progress bar,
 * record each installed file's version under kUpdateKey, register the shell extension and request
 * termination. Entries left in FUpdateList are exactly those handed to the downloader; the
 * destructor reports the run to the counter server.
 */
#include "VM_UpdateMain_Unit.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSvgRenderer>
#include <QSysInfo>
#include <algorithm>

#include "ServerAddress.h"
#include "UpdaterApplication.h"
#include "net/Http.h"
#include "rtl/Exceptions.h"
#include "win/Process.h"
#include "win/Registry.h"
#include "win/WindowLock.h"

namespace updater {
namespace {

constexpr const char* kDocumentPath = "/Vemmix_/app_data/updateinfo.xml";
constexpr const char* kCounterPath = "/_counter/ins.asp";
constexpr int kCounterConnectTimeout = 1000;
// The counter's answer is ignored; a server that accepts and never answers must not keep
// the program from ending.
constexpr int kCounterReadTimeout = 3000;
// Limit for the whole counter request (ms), connect and read included.
constexpr int kCounterDeadline = 5000;
// The answer goes into a throwaway stream; this caps how much of it is taken.
constexpr int64_t kMaxCounterAnswerBytes = 64 * 1024;
constexpr const char* kViewerExecutable = "vemmix";
constexpr const char* kShellExtension = "shellext.dll";

// True only for a name of one entry in one folder: not empty, not "." or "..", and no separator of
// either kind.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

// " 1.5 " gives 1.5; empty or non-numeric text gives 0, so such an entry counts as up to date
// wherever a version of 0 or more is recorded.
double VersionOf(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok ? v : 0;
}

// The SVG resource is drawn over white at the form's 374x184 size; a resource that does not load
// leaves the picture plain white.
QPixmap FormPicture() {
  QPixmap pm(374, 184);
  pm.fill(Qt::white);
  QSvgRenderer svg(QStringLiteral(":/updater/update_form.svg"));
  if (svg.isValid()) {
    QPainter p(&pm);
    svg.render(&p);
  }
  return pm;
}

}  // namespace

// ---------------------------------------------------------------------------------------
void TUpdateItemList::DeleteItem(int index) {
  // Called for its bounds check, so a bad index raises EListError before erase.
  GetItem(index);
  FItems.erase(FItems.begin() + index);
}

TUpdateItem* TUpdateItemList::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)].get();
}

// AHandle is a process id when AIsProcessId is set, else a window whose owning process is looked
// up; nothing is ended unless ProcessIsExpected accepts that process.
bool KillProcess(uintptr_t AHandle, bool AIsProcessId, const QString& expectedExe) {
  win::DWORD pid = static_cast<win::DWORD>(AHandle);
  if (!AIsProcessId) win::GetWindowThreadProcessId(static_cast<win::HWND>(AHandle), &pid);
  if (!win::ProcessIsExpected(pid, {expectedExe})) return false;
  return win::TerminateProcess(pid, 0);
}

bool IsWindows64() { return QSysInfo::currentCpuArchitecture() == QStringLiteral("x86_64"); }

QString ExtractUrlFileName(const QString& text) { return UrlFileName(text); }

bool HttpGetToStream(const QString& AURL, rtl::TMemoryStream& AStream, int ATimeout) {
  AStream.SetPosition(0);
  try {
    net::THttpClient http;
    http.ConnectTimeout = ATimeout;
    http.ReadTimeout = ATimeout;
    // Both time-outs above take ATimeout; the whole-request limit, size cap and rate floor come
    // from the header's constants.
    http.TotalTimeout = kDocumentDeadline;
    http.MaxBytes = kMaxDocumentBytes;
    http.MinBytesPerSecond = kMinBytesPerSecond;
    http.MinRateWindow = kMinRateWindow;
    http.Get(AURL.toStdString(), AStream);
    return true;
  } catch (const std::exception&) {
    AStream.Clear();  // half a document is no document
    return false;
  }
}

bool SendUsageCount(int AType) {
  // AType indexes kModes: 0 sends mode I, 1 U, 2 L, 3 E; any other value sends nothing.
  static const char kModes[] = {'I', 'U', 'L', 'E'};
  if (AType < 0 || AType > 3) return false;
  const QString base = ServerBase(QStringLiteral("CounterServer"));
  if (base.isEmpty()) return false;
  try {
    net::THttpClient http;
    http.ConnectTimeout = kCounterConnectTimeout;
    http.ReadTimeout = kCounterReadTimeout;
    http.TotalTimeout = kCounterDeadline;
    http.MaxBytes = kMaxCounterAnswerBytes;
    rtl::TMemoryStream answer;
    http.Get((base + kCounterPath + "?mode=" + QChar(kModes[AType]) + "&part=5").toStdString(), answer);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseUpdateDocument(const QByteArray& bytes, bool x64, TUpdateItemList& out) {
  QDomDocument doc;
  if (!doc.setContent(bytes)) return false;
  QDomElement root = doc.documentElement();
  // A well-formed document with another root returns true with nothing appended.
  if (root.tagName() != QStringLiteral("update")) return true;
  // A missing section is a null element whose first child is null too, so the loop appends
  // nothing.
  QDomElement section = root.firstChildElement(x64 ? QStringLiteral("x64") : QStringLiteral("x32"));
  // Every child element becomes an entry whatever its tag; a missing attribute reads as "".
  for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    TUpdateItem item;
    item.DownLoadUrl = e.attribute(QStringLiteral("downloadurl"));
    item.Name = ExtractUrlFileName(item.DownLoadUrl);
    item.LocalDir = e.attribute(QStringLiteral("localdir"));
    item.Ver = VersionOf(e.attribute(QStringLiteral("ver")));
    item.Sha256 = e.attribute(QStringLiteral("sha256"));
    out.AddItem(item);
  }
  return true;
}

// "a\\./b//" gives "a/b" and "" gives ""; a leading "/" or any ".." part returns false and leaves
// out untouched.
bool CleanLocalDir(const QString& text, QString& out) {
  QString s = text;
  s.replace('\\', '/');
  if (s.startsWith('/')) return false;
  QStringList parts;
  for (const QString& p : s.split('/', Qt::SkipEmptyParts)) {
    if (p == QStringLiteral("..")) return false;
    if (p != QStringLiteral(".")) parts << p;
  }
  out = parts.join('/');
  return true;
}

// ---------------------------------------------------------------------------------------
TVM_Update_Form::TVM_Update_Form(const QString& appDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  FAppDir = appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
  // With the trailing "/", FAppDir + name needs no separator check.
  if (!FAppDir.endsWith('/')) FAppDir += '/';

  setObjectName(QStringLiteral("VM_Update_Form"));
  setWindowTitle(QStringLiteral("Vemmix - UPDATE"));
  setFixedSize(374, 184);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 374, 184);
  Image1->setPixmap(FormPicture());
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(32, 143, 305, 22);
  ProgressBar1->setTextVisible(false);

  FZTHTTPDownload1.SetAgent(QStringLiteral("TQXWinHTTPDownload"));
  // Files land below the program's folder only, through no link, from no plain-http host
  // elsewhere, within one deadline for the run and above a floor of speed.
  FZTHTTPDownload1.SetRootDir(FAppDir);
  FZTHTTPDownload1.SetPlainHttpRedirectsToLoopbackOnly(true);
  FZTHTTPDownload1.SetDeadline(kDownloadDeadline);
  FZTHTTPDownload1.SetMinRate(kMinBytesPerSecond, kMinRateWindow);
  // The handlers capture this; the downloader is a member, so it is destroyed with the form.
  FZTHTTPDownload1.OnDownloadBegin = [this](rtl::TObject* s) { ZTHTTPDownload1DownloadBegin(s); };
  FZTHTTPDownload1.OnItemDownloadProgress = [this](rtl::TObject* s, TDownLoadItem* i, int cur, int total) {
    ZTHTTPDownload1ItemDownloadProgress(s, i, cur, total);
  };
  FZTHTTPDownload1.OnItemDownloadEnd = [this](rtl::TObject* s, TDownLoadItem* i) {
    ZTHTTPDownload1ItemDownloadEnd(s, i);
  };
  FZTHTTPDownload1.OnDownloadEnd = [this](rtl::TObject* s) { ZTHTTPDownload1DownloadEnd(s); };

  // A failure of the run is shown and the form still comes up, as a failing create handler does.
  try {
    // The whole update, downloads included, runs before the constructor returns.
    FormCreate();
  } catch (const std::exception& e) {
    Application().HandleException(this, e);
  }
}

TVM_Update_Form::~TVM_Update_Form() { FormDestroy(); }

void TVM_Update_Form::FormCreate() {
  FUpdated = false;
  FUpdateList = std::make_unique<TUpdateItemList>();
  // A window of the viewer's class is ended only if its process runs the viewer from FAppDir.
  if (win::HWND viewer = win::FindWindow(QString::fromLatin1(kViewerWindowClass)))
    KillProcess(viewer, false, FAppDir + kViewerExecutable);
  LoadUpdateList();
  // Without any download item no download event fires, so the shell extension is not registered
  // and the end handler's Terminate does not run.
  if (FZTHTTPDownload1.DownLoadItems().Count() > 0) {
    Application().ShowMainForm = true;
    FZTHTTPDownload1.DownLoad();
  }
}

// Mode "L" is sent as the form goes, whatever the run did; the result is ignored.
void TVM_Update_Form::FormDestroy() { SendUsageCount(2); }

void TVM_Update_Form::LoadUpdateList() {
  rtl::TMemoryStream stream;
  const QString base = ServerBase(QStringLiteral("UpdateServer"));
  // An empty base skips the fetch; either failure requests termination, and only a real address is
  // named in ErrorMsg.
  if (base.isEmpty() || !HttpGetToStream(base + kDocumentPath, stream, kDocumentTimeout)) {
    if (!base.isEmpty()) FZTHTTPDownload1.SetErrorMsg("Could not open [" + base + kDocumentPath + "]");
    Application().Terminate();
  }

  // After a failure the stream is empty, so nothing is parsed and ShowMainForm is left alone.
  if (stream.Size() > 0) {
    const QByteArray bytes(reinterpret_cast<const char*>(stream.Memory()),
                           static_cast<qsizetype>(stream.Size()));
    ParseUpdateDocument(bytes, IsWindows64(), *FUpdateList);  // a damaged document counts as empty
    Application().ShowMainForm = true;
  }

  win::TRegistry reg(win::HKEY_CURRENT_USER);
  reg.OpenKey(QString::fromLatin1(kUpdateKey), true);
  // Walking backwards keeps indexes 0..i-1 valid after DeleteItem(i).
  for (int i = FUpdateList->Count() - 1; i >= 0; --i) {
    const TUpdateItem& entry = *FUpdateList->GetItem(i);
    // Nothing from the document may write outside the program's folder.
    QString localDir;
    if (!CleanLocalDir(entry.LocalDir, localDir)) {
      FZTHTTPDownload1.SetErrorMsg("Item(" + entry.DownLoadUrl + ") local folder is not allowed.");
      FUpdateList->DeleteItem(i);
      continue;
    }
    // An address ending in "/" yields the name "", which is dropped here.
    if (!IsPlainFileName(entry.Name)) {
      FZTHTTPDownload1.SetErrorMsg("Item(" + entry.DownLoadUrl + ") file name is not allowed.");
      FUpdateList->DeleteItem(i);
      continue;
    }
    bool upToDate = false;
    // Recorded 1.2 against document 1.3 fetches the file; recorded 1.3 skips it; no recorded value
    // always fetches.
    if (reg.ValueExists(entry.Name)) {
      try {
        upToDate = reg.ReadFloat(entry.Name) >= entry.Ver;
      } catch (const win::ERegistryException&) {
        upToDate = false;  // not a version: fetch the file again
      }
    }
    if (upToDate) {
      FUpdateList->DeleteItem(i);
      continue;
    }
    // The version is recorded only once the file is installed (see the item-end handler).
    TDownLoadItem* item = FZTHTTPDownload1.DownLoadItems().Add();
    item->SetURL(entry.DownLoadUrl);
    item->SetFileName(entry.Name);
    // Localdir "plugins\\x" gives FAppDir + "plugins/x/"; an empty one puts the file straight into
    // FAppDir.
    item->SetLocalDir(localDir.isEmpty() ? FAppDir : FAppDir + localDir + '/');
    // Carried so the item-end handler can record this version.
    item->SetFileVer(entry.Ver);
    item->SetSha256(entry.Sha256);
  }
}

void TVM_Update_Form::ZTHTTPDownload1DownloadBegin(rtl::TObject*) {
  ProgressBar1->setMinimum(0);
  // The range is the number of items, set before the first item starts.
  ProgressBar1->setMaximum(FZTHTTPDownload1.DownLoadItems().Count());
  ProgressBar1->setValue(ProgressBar1->minimum());
}

void TVM_Update_Form::ZTHTTPDownload1ItemDownloadProgress(rtl::TObject*, TDownLoadItem*, int CurrentBytes,
                                                          int) {
  // Positions beyond the range stop at its end.
  ProgressBar1->setValue(std::clamp(CurrentBytes, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

// Fires only after an item's bytes matched its digest and were committed; the value name is the
// same file name LoadUpdateList reads back.
void TVM_Update_Form::ZTHTTPDownload1ItemDownloadEnd(rtl::TObject*, TDownLoadItem* AItem) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  if (reg.OpenKey(QString::fromLatin1(kUpdateKey), true)) reg.WriteFloat(AItem->FileName(), AItem->FileVer());
}

// Runs after the loop whether or not every item succeeded; regsvr32 runs only when the library
// file exists.
void TVM_Update_Form::ZTHTTPDownload1DownloadEnd(rtl::TObject*) {
  const QString lib = FAppDir + kShellExtension;
  if (QFileInfo(lib).isFile()) win::StartSystemTool(QStringLiteral("regsvr32"), {QStringLiteral("/s"), lib});
  Application().Terminate();
}

}  // namespace updater
