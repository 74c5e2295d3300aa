/*
 * Downloads items one at a time on the caller's thread. DownLoad opens one internet session, gives
 * each item what remains of the run's deadline and calls DownloadOneItem, which checks name and
 * digest, opens the request, checks the declared length, refuses targets reached through a
 * symbolic link or still busy, and streams the body into a QSaveFile while hashing it. The file
 * replaces the target only when the length and SHA-256 match. Per-item problems leave text in
 * ErrorMsg and the run goes on; a bad declared length ends the run, and file errors raise
 * EInOutError.
 */
#include "ZT_HttpDownLoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <chrono>
#include <thread>

#include "net/Http.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace updater {
namespace {

// Bytes asked of each Read; Stop and progress are checked once per block.
constexpr int kBlockSize = 255;
// Pause between tries while the target is busy (ms).
constexpr int kBusyStepMs = 30;
// Header values longer than this did not fit the query buffer and read as empty.
constexpr int kMaxHeaderChars = 129;

QString GetHttpHeader(const net::THttpRequest& request, const char* name) {
  std::string value;
  if (!request.QueryHeader(name, value)) return {};
  QString v = QString::fromUtf8(value);
  return v.size() <= kMaxHeaderChars ? v : QString();
}

// The form's test plus no NUL character.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
         !name.contains(QChar(0));
}

// Exactly 64 hex digits of either case; "" fails, so an item without a digest is never requested.
bool IsSha256Hex(const QString& s) {
  if (s.size() != 64) return false;
  for (QChar c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// The declared length of a reply: -1 when it gives none (read to the connection's end), -2
// when what it gives is not a length of at most `most` bytes.
int64_t DeclaredLength(const net::THttpRequest& request, int64_t most) {
  std::string value;
  if (!request.QueryHeader("Content-Length", value)) return -1;
  value = rtl::Trim(value);
  // "  1024 " gives 1024; "" or "12a" gives -2, as does any value above most.
  if (value.empty() || value.size() > 19) return -2;
  int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -2;
    n = n * 10 + (c - '0');
  }
  return n <= most ? n : -2;
}

}  // namespace

QString UrlFileName(const QString& url) {
  // A query or a fragment may hold "/" of its own.
  QString path = url;
  const qsizetype end = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (end >= 0) path.truncate(end);
  return path.mid(path.lastIndexOf('/') + 1);
}

// ---------------------------------------------------------------------------------------
void TDownLoadItem::SetURL(const QString& v) {
  FURL = v.contains(QStringLiteral("://")) ? v : QStringLiteral("http://") + v;
  FFileName = UrlFileName(FURL);
}

void TDownLoadItem::SetLocalDir(const QString& v) {
  // An empty folder stays empty (the current folder) rather than becoming the root.
  FLocalDir = (v.isEmpty() || v.endsWith('/')) ? v : v + '/';
}

void TDownLoadItem::Assign(const rtl::TPersistent* source) {
  // FileVer, ContentType, Data and the flags are not copied; a source of another type goes to the
  // base Assign.
  if (auto* s = dynamic_cast<const TDownLoadItem*>(source)) {
    FURL = s->FURL;
    FLocalDir = s->FLocalDir;
    FFileSize = s->FFileSize;
    FFileName = s->FFileName;
    FSha256 = s->FSha256;
    return;
  }
  rtl::TPersistent::Assign(source);
}

TDownLoadItem* TDownLoadItems::Add() {
  // The list owns the item; the pointer stays valid until it is deleted or the list cleared.
  FItems.push_back(std::make_unique<TDownLoadItem>());
  return FItems.back().get();
}

TDownLoadItem* TDownLoadItems::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return FItems[static_cast<size_t>(index)].get();
}

void TDownLoadItems::Delete(int index) {
  GetItem(index);
  FItems.erase(FItems.begin() + index);
}

// ---------------------------------------------------------------------------------------
TZTHTTPDownload::TZTHTTPDownload() = default;
TZTHTTPDownload::~TZTHTTPDownload() = default;

void TZTHTTPDownload::DownLoad() {
  // Fires even for an empty list, which then ends at once through OnDownloadEnd.
  if (OnDownloadBegin) OnDownloadBegin(this);
  if (FDownLoadItems.Count() == 0) {
    FErrorMsg = QStringLiteral("Could not find Item");
    if (OnDownloadEnd) OnDownloadEnd(this);
    return;
  }
  // A Stop from before this run is forgotten.
  FStop = false;
  net::TInternetSession session;
  if (!session.Open()) {
    FErrorMsg = QStringLiteral("Could not open Internet");
    return;
  }
  using Clock = std::chrono::steady_clock;
  // With FDeadline 0 this point is never consulted.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(FDeadline);
  for (int i = 0; i < FDownLoadItems.Count(); ++i) {
    int timeLeft = 0;  // none
    if (FDeadline > 0) {
      // A 600000 ms deadline with 599000 ms used gives this item 1000 ms.
      timeLeft = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (timeLeft <= 0) {
        FErrorMsg = QStringLiteral("The download ran out of time.");
        break;
      }
    }
    // False only for an impossible length: the loop ends and OnDownloadEnd still fires.
    if (!DownloadOneItem(session, *FDownLoadItems.GetItem(i), timeLeft)) break;
    if (FStop) {
      // Reset so the next DownLoad starts fresh; later items are not fetched.
      FStop = false;
      if (OnDownloadStop) OnDownloadStop(this);
      break;
    }
  }
  if (OnDownloadEnd) OnDownloadEnd(this);
}

bool TZTHTTPDownload::WaitUntilWritable(const QString& fileName) const {
  // A program still running from the target keeps it from being opened for writing
  // (ETXTBSY); any other outcome is left to the final rename.
  const QByteArray path = QFile::encodeName(fileName);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FBusyTimeout);
  for (;;) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; nothing is written and the descriptor
    // closes at once.
    int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Any other error returns true; a busy target is retried every kBusyStepMs until FBusyTimeout.
    if (errno != ETXTBSY) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
  }
}

bool TZTHTTPDownload::PassesNoLink(const QString& target) const {
  // Every component from the root down, the target included; a missing one ends the walk
  // (it is created as a plain folder or file).
  QString path = QDir::cleanPath(target);
  // Without RootDir the target's own folder is the root, so only the target itself is checked.
  QString root = FRootDir.isEmpty() ? QFileInfo(path).path() : QDir::cleanPath(FRootDir);
  if (!root.endsWith('/')) root += '/';
  // "/app/a/f" under "/app/" passes; "/app/" itself or "/appx/f" fails.
  if (!path.startsWith(root) || path.size() == root.size()) return false;
  QString at = root;
  for (const QString& part : path.mid(root.size()).split('/', Qt::SkipEmptyParts)) {
    at += part;
    struct stat st {};
    // lstat sees a link as a link; a missing component returns true, any other error false.
    if (::lstat(QFile::encodeName(at).constData(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
    at += '/';
  }
  return true;
}

bool TZTHTTPDownload::DownloadOneItem(net::TInternetSession& session, TDownLoadItem& item, int timeLeft) {
  const QString& url = item.URL();
  // These checks skip the item and let the run continue.
  if (!IsPlainFileName(item.FileName())) {
    FErrorMsg = "Item(" + url + ") file name is not allowed.";
    return true;
  }
  if (!IsSha256Hex(item.Sha256())) {
    FErrorMsg = "Item(" + url + ") has no valid checksum.";
    return true;
  }

  net::THttpRequest request(session);
  net::TRequestOptions options;
  options.Agent = Utf8(FAgent);
  options.ConnectTimeout = FConnectTimeout;
  options.ReceiveTimeout = FReceiveTimeout;
  options.Reload = true;
  options.TotalTimeout = timeLeft;
  options.MinBytesPerSecond = FMinBytesPerSecond;
  options.MinRateWindow = FMinRateWindow;
  options.PlainHttpRedirectsToLoopbackOnly = FPlainHttpRedirectsToLoopbackOnly;
  // An error page is not the file.
  if (!request.Open(Utf8(url), options) || request.StatusCode() < 200 || request.StatusCode() > 299) {
    FErrorMsg = "Could not open [" + url + "]";
    return true;
  }

  // A length that cannot be right says the server or something on the way is broken: nothing
  // more is asked of it.
  const int64_t declared = DeclaredLength(request, FMaxFileSize);
  if (declared == -2) {
    request.Close();
    FErrorMsg = "Item(" + url + ") file size is not valid.";
    return false;
  }
  const bool known = declared >= 0;
  // declared is at most FMaxFileSize, an int, so the cast keeps its value; an unknown length holds
  // 0 until the body is read.
  item.SetFileSize(known ? int(declared) : 0);
  item.SetContentType(GetHttpHeader(request, "Content-Type"));
  // Sees FileSize and ContentType before any byte of the body.
  if (OnItemGetHeader) OnItemGetHeader(this, &item);
  if (known && item.FileSize() == 0) {
    request.Close();
    FErrorMsg = "Item(" + url + ") file size is zero.";
    return true;
  }

  if (OnItemDownloadBegin) OnItemDownloadBegin(this, &item);
  const QString target = item.FullFileName();
  // A link on the way would send the write elsewhere.
  if (!PassesNoLink(target)) {
    FErrorMsg = "Item(" + url + ") target path holds a symbolic link.";
    return true;
  }
  const QString dir = item.LocalDir();
  // Only one folder level is made; if that fails, the open below raises.
  if (!dir.isEmpty() && !QFileInfo(dir).isDir()) QDir().mkdir(dir);

  // A busy target beyond FBusyTimeout skips the item; a missing one needs no wait.
  if (QFileInfo::exists(target) && !WaitUntilWritable(target)) {
    FErrorMsg = "Item(" + url + ") target file is in use.";
    return true;
  }

  // Not committed means removed: every early return or raise below discards it.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly))
    throw rtl::EInOutError(
        rtl::Format("Cannot create file \"%s\". %s", Utf8(target), Utf8(file.errorString())));

  QCryptographicHash digest(QCryptographicHash::Sha256);
  char buffer[kBlockSize];
  int written = 0;
  bool tooSlow = false, failed = false, tooLarge = false;
  // Without a length the reply is read to its end, up to the largest file taken.
  while ((known ? written < item.FileSize() : true) && !FStop) {
    const int64_t n = request.Read(buffer, kBlockSize);
    if (n <= 0) {
      // 0 is the end of the body and a negative value an error; TooSlow says whether the rate
      // floor caused it.
      failed = n < 0;
      tooSlow = failed && request.TooSlow();
      break;
    }
    // With 100 bytes left below FMaxFileSize, a 255-byte block sets tooLarge before it is written.
    if (!known && n > int64_t(FMaxFileSize) - written) {
      tooLarge = true;
      break;
    }
    if (file.write(buffer, n) != n)
      throw rtl::EInOutError(
          rtl::Format("Cannot write file \"%s\". %s", Utf8(target), Utf8(file.errorString())));
    digest.addData(QByteArrayView(buffer, n));
    written += static_cast<int>(n);
    if (OnItemDownloadProgress)
      OnItemDownloadProgress(this, &item, written, known ? item.FileSize() : written);
  }
  request.Close();
  // Without a declared length the byte count becomes FileSize, so the length test below can only
  // catch a read error.
  if (!known) item.SetFileSize(written);

  // Stop discards the partial file without setting ErrorMsg.
  if (FStop) {
    file.cancelWriting();
    return true;
  }
  if (tooLarge) {
    file.cancelWriting();
    FErrorMsg = "Item(" + url + ") file is too large.";
    return true;
  }
  // Declared 1000 and the connection ending at 700 is incomplete; the old target stays.
  if (failed || written != item.FileSize()) {
    file.cancelWriting();
    FErrorMsg = "Item(" + url + (tooSlow ? ") download is too slow." : ") download is incomplete.");
    return true;
  }
  // Reached only without a declared length, since a declared 0 was skipped earlier.
  if (written == 0) {
    file.cancelWriting();
    FErrorMsg = "Item(" + url + ") file size is zero.";
    return true;
  }
  // The digest is lowercase hex; ignoring case lets an uppercase Sha256 match.
  if (QString::fromLatin1(digest.result().toHex()).compare(item.Sha256(), Qt::CaseInsensitive) != 0) {
    file.cancelWriting();
    FErrorMsg = "Item(" + url + ") checksum does not match.";
    return true;
  }
  // Only after commit replaces the target is the item reported as done.
  if (!file.commit())
    throw rtl::EInOutError(
        rtl::Format("Cannot write file \"%s\". %s", Utf8(target), Utf8(file.errorString())));
  if (OnItemDownloadEnd) OnItemDownloadEnd(this, &item);
  return true;
}

}  // namespace updater
