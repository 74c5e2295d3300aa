/*
 * Runs blocking HTTP GETs on libcurl's multi interface. TInternetSession owns one multi handle
 * that its requests share, and each THttpRequest adds its own easy handle to it. Open calls
 * OpenOnce for each hop: OpenOnce builds a fresh Impl, and Impl::Pump drives the transfer until
 * the final headers are in. Redirects are followed by hand, and each target is checked first by
 * RedirectAllowed. The libcurl callbacks fill the status, headers and a body buffer, and Read
 * drains that buffer, pumping or resuming a paused transfer as needed. THttpClient::Get sets the
 * options, opens the request, checks the status and size, and writes the body in one piece.
 */
#include "Http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// More than this much unread body and the transfer is paused until the reader catches up.
constexpr size_t kMaxBuffered = 64 * 1024;
// Each Pump waits at most this long for socket activity, so the deadline, silence and rate checks
// come round again after about one slice even when nothing arrives.
constexpr int kPollSliceMs = 50;

// call_once runs curl_global_init once per process, even across threads, and keeps its result, so
// a failure here stays a failure for every later Open.
bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Header lines arrive with their CRLF, so CR and LF are trimmed along with spaces and tabs.
std::string TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// Compares ASCII letters without regard to case and leaves other bytes as they are; used for
// header names and "localhost".
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Only these statuses lead to another hop; 300, 304 and the rest are returned as the response.
bool IsFollowedRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Open compares hop with this after each redirect response, so five redirects are followed and a
// sixth is refused.
constexpr int kMaxRedirects = 5;

// Whether a redirect may go to `url`: http or https, and plain http only to this machine when
// the options ask for it.
bool RedirectAllowed(const std::string& url, const TRequestOptions& options) {
  // A URL that libcurl cannot parse, or one without a scheme or host, gives false.
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string sc = scheme;
    ok = sc == "https" ||
         (sc == "http" && (!options.PlainHttpRedirectsToLoopbackOnly || IsLoopbackHost(host)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  // IPv6 literals come bracketed from URLs, e.g. "[::1]", and inet_pton needs them bare.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (SameAscii(host, "localhost")) return true;
  const std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

// ---------------------------------------------------------------------------------------
TInternetSession::TInternetSession() = default;
TInternetSession::~TInternetSession() { Close(); }

// A second Open keeps the existing multi handle.
bool TInternetSession::Open() {
  if (FMulti) return true;
  if (!GlobalInit()) return false;
  FMulti = curl_multi_init();
  return FMulti != nullptr;
}

void TInternetSession::Close() {
  if (FMulti) curl_multi_cleanup(static_cast<CURLM*>(FMulti));
  FMulti = nullptr;
}

// ---------------------------------------------------------------------------------------
struct THttpRequest::Impl {
  // Borrowed from the session; the easy handle and the header list belong to this Impl.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* requestHeaders = nullptr;
  // libcurl writes its detailed message here; Pump prefers it to the generic text of the result
  // code.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  int receiveTimeout = 0;
  Clock::time_point deadline = Clock::time_point::max();
  // Set by OnPrereq; until then the receive time-out and rate floor do not apply, and the connect
  // phase falls under CURLOPT_CONNECTTIMEOUT_MS.
  bool connected = false;
  Clock::time_point lastActivity;
  // The rate floor: bytes received since the window started.
  int minBytesPerSecond = 0;
  // In milliseconds.
  int minRateWindow = 0;
  Clock::time_point windowStart;
  int64_t windowBytes = 0;
  bool tooSlow = false;

  // Headers of the response being received; a new status line starts over.
  int status = 0;
  std::string statusText;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set at the end of a non-1xx header block or by the first body bytes; OpenOnce waits for it,
  // and Read and QueryHeader refuse until it is set.
  bool headersFinal = false;

  // OnWrite appends at the end and Read moves bodyPos forward; the read part is erased only when
  // new data come in.
  std::string body;  // received, not yet read: body[bodyPos..]
  size_t bodyPos = 0;
  // OnWrite refused a chunk; libcurl holds it until Read resumes the transfer.
  bool paused = false;
  bool done = false;
  bool failed = false;
  std::string error;

  ~Impl() { Release(); }

  // Removes the handle from the multi before cleaning it up, and nulls the pointers so a second
  // call does nothing.
  void Release() {
    if (easy) {
      if (multi) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    easy = nullptr;
    if (requestHeaders) curl_slist_free_all(requestHeaders);
    requestHeaders = nullptr;
  }

  // A response that must not be used, whether or not it arrived whole.
  void Refuse(std::string message) {
    // Clearing done lets Fail record the refusal even when the transfer had already completed;
    // with headersFinal false, Read and QueryHeader then refuse.
    done = false;
    headersFinal = false;
    body.clear();
    bodyPos = 0;
    Fail(std::move(message));
  }

  void Fail(std::string message) {
    // The first failure wins; removing the handle stops any further callbacks for this transfer.
    if (done) return;
    done = true;
    failed = true;
    error = std::move(message);
    if (easy && multi) curl_multi_remove_handle(multi, easy);
  }

  size_t Available() const { return body.size() - bodyPos; }

  // Callbacks run inside libcurl: they catch everything and report through their result.
  static size_t OnWrite(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    try {
      size_t len = size * n;
      // Body data mean the headers are over, even if no blank line was seen.
      d->headersFinal = true;
      // With more than 64 KiB unread, this chunk is paused and delivered again after
      // curl_easy_pause(CONT), so the buffer holds at most kMaxBuffered plus one chunk.
      if (d->Available() > kMaxBuffered) {
        d->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      if (d->bodyPos > 0) {
        d->body.erase(0, d->bodyPos);
        d->bodyPos = 0;
      }
      d->body.append(data, len);
      d->lastActivity = Clock::now();
      d->windowBytes += int64_t(len);
      return len;
    } catch (...) {
      return 0;  // aborts the transfer
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    try {
      size_t len = size * n;
      std::string_view line(data, len);
      d->lastActivity = Clock::now();
      // Header bytes count as activity and toward the rate floor too.
      d->windowBytes += int64_t(len);
      // Each status line (a 1xx, then the final one) starts over; "HTTP/1.1 404 Not Found" gives
      // statusText "404 Not Found" and status 404 through atoi.
      if (line.starts_with("HTTP/")) {
        d->headers.clear();
        d->status = 0;
        d->statusText.clear();
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
          d->statusText = TrimSpace(line.substr(sp + 1));
          d->status = std::atoi(d->statusText.c_str());
        }
      } else if (TrimSpace(line).empty()) {
        // Redirects are followed by Open, hop by hop, once their headers are in.
        if (d->status < 100 || d->status >= 200) d->headersFinal = true;
      } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
          // Lines without a colon are dropped; repeated names are all kept in order, and
          // QueryHeader takes the last one.
          d->headers.emplace_back(TrimSpace(line.substr(0, colon)), TrimSpace(line.substr(colon + 1)));
        }
      }
      return len;
    } catch (...) {
      return 0;
    }
  }

  // Called once the connection stands, right before the request goes out.
  static int OnPrereq(void* self, char*, char*, int, int) {
    // The rate window starts here, so DNS and connect time never count against the floor.
    auto* d = static_cast<Impl*>(self);
    d->connected = true;
    d->lastActivity = Clock::now();
    d->RestartRateWindow();
    return CURL_PREREQFUNC_OK;
  }

  void RestartRateWindow() {
    windowStart = Clock::now();
    windowBytes = 0;
  }

  // At the end of each window: fewer bytes than the floor asks for fail the transfer.
  bool BelowRateFloor() {
    if (minBytesPerSecond <= 0 || minRateWindow <= 0 || !connected) return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - windowStart);
    if (elapsed.count() < minRateWindow) return false;
    if (windowBytes * 1000 < int64_t(minBytesPerSecond) * elapsed.count()) return true;
    RestartRateWindow();
    return false;
  }

  // One step of the transfer: lets libcurl work, waits at most one slice for the socket.
  void Pump() {
    if (done) return;
    if (Clock::now() >= deadline) {
      Fail("The request took longer than it may");
      return;
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      Fail(curl_multi_strerror(mc));
      return;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      // The multi handle is shared with the session's other requests, so messages for other
      // handles are skipped.
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy) continue;
      CURLcode rc = msg->data.result;
      if (rc == CURLE_OK) {
        done = true;
        curl_multi_remove_handle(multi, easy);
      } else {
        Fail(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
      }
    }
    // While paused, the lack of data is the reader's doing, so neither the rate floor nor the
    // silence limit is checked.
    if (done || paused) return;
    if (BelowRateFloor()) {
      tooSlow = true;
      Fail("The transfer stayed below " + std::to_string(minBytesPerSecond) + " bytes per second for " +
           std::to_string(minRateWindow) + " ms");
      return;
    }
    if (connected && receiveTimeout > 0) {
      auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity);
      if (silent.count() >= receiveTimeout) {
        Fail("Read timed out after " + std::to_string(receiveTimeout) + " ms");
        return;
      }
    }
    int numfds = 0;
    curl_multi_poll(multi, nullptr, 0, kPollSliceMs, &numfds);
  }
};

THttpRequest::THttpRequest(TInternetSession& session) : FSession(session) {}
THttpRequest::~THttpRequest() = default;

void THttpRequest::Close() { FImpl.reset(); }

bool THttpRequest::Open(const std::string& url, const TRequestOptions& options) {
  // Computed once, so every hop of a redirect chain shares the same TotalTimeout.
  const Clock::time_point deadline = options.TotalTimeout > 0
                                         ? Clock::now() + std::chrono::milliseconds(options.TotalTimeout)
                                         : Clock::time_point::max();
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (!OpenOnce(address, options, deadline)) return false;
    Impl& d = *FImpl;
    // Without redirect following, or with a status that is not a redirect, this hop's response is
    // the result.
    if (!options.FollowRedirects || !IsFollowedRedirect(d.status)) return true;
    char* next = nullptr;
    // libcurl reports the resolved Location even with FOLLOWLOCATION off; the string belongs to
    // the easy handle, so it is copied into address before the next OpenOnce destroys that handle.
    curl_easy_getinfo(d.easy, CURLINFO_REDIRECT_URL, &next);
    if (!next) return true;  // no Location: the redirect itself is the response
    address = next;
    if (hop == kMaxRedirects) {
      d.Refuse("Too many redirects");
      return false;
    }
    if (!RedirectAllowed(address, options)) {
      d.Refuse("Redirect to " + address + " refused");
      return false;
    }
  }
}

bool THttpRequest::OpenOnce(const std::string& url, const TRequestOptions& options,
                            Clock::time_point deadline) {
  // Destroys the previous hop's Impl, which removes its easy handle from the multi.
  Close();
  FImpl = std::make_unique<Impl>();
  Impl& d = *FImpl;
  // Fail records the message so LastError can report it.
  if (!FSession.IsOpen()) {
    d.Fail("The session is not open");
    return false;
  }
  d.multi = static_cast<CURLM*>(FSession.FMulti);
  d.easy = curl_easy_init();
  if (!d.easy) {
    d.Fail("Out of resources");
    return false;
  }
  d.receiveTimeout = options.ReceiveTimeout;
  d.deadline = deadline;
  d.minBytesPerSecond = options.MinBytesPerSecond;
  d.minRateWindow = options.MinRateWindow;

  CURL* e = d.easy;
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d.errorBuffer);
  // Keeps libcurl from using signals (such as for DNS time-outs), which matters in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by Open, so that RedirectAllowed can check each target first.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's own answer is not the response
  if (!options.Agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.Agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(0, options.ConnectTimeout)));
  // An empty proxy string turns off every proxy, including those from environment variables.
  if (!options.UseProxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
  if (options.Reload) {
    // The list stays alive in Impl until Release, because the easy handle keeps using it.
    d.requestHeaders = curl_slist_append(d.requestHeaders, "Cache-Control: no-cache");
    d.requestHeaders = curl_slist_append(d.requestHeaders, "Pragma: no-cache");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d.requestHeaders);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
  // The pointer stays valid because Impl lives behind a unique_ptr for as long as the easy handle
  // does.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &d);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &d);
  if (curl_easy_setopt(e, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    d.Fail("Malformed address");
    return false;
  }
  d.lastActivity = Clock::now();
  if (curl_multi_add_handle(d.multi, e) != CURLM_OK) {
    d.Fail("Out of resources");
    return false;
  }
  while (!d.headersFinal && !d.done) d.Pump();
  return d.headersFinal;
}

int THttpRequest::StatusCode() const { return FImpl ? FImpl->status : 0; }
std::string THttpRequest::StatusText() const { return FImpl ? FImpl->statusText : std::string(); }

bool THttpRequest::QueryHeader(std::string_view name, std::string& value) const {
  if (!FImpl || !FImpl->headersFinal) return false;
  // Searching from the back returns the last header of a repeated name.
  for (auto it = FImpl->headers.rbegin(); it != FImpl->headers.rend(); ++it) {
    if (SameAscii(it->first, name)) {
      value = it->second;
      return true;
    }
  }
  return false;
}

int64_t THttpRequest::Read(void* buffer, int64_t count) {
  if (!FImpl || count < 0) return -1;
  Impl& d = *FImpl;
  if (!d.headersFinal) return -1;
  if (count == 0) return 0;
  size_t want = static_cast<size_t>(count);
  for (;;) {
    size_t avail = d.Available();
    // A short read happens only at the end of the transfer; e.g. with want 32768 and 1000 bytes
    // buffered, it keeps pumping.
    if (avail >= want || (d.done && avail > 0)) {
      size_t n = std::min(avail, want);
      std::memcpy(buffer, d.body.data() + d.bodyPos, n);
      d.bodyPos += n;
      return static_cast<int64_t>(n);
    }
    // Once all buffered data has been handed out: 0 after a clean end, -1 after a failure.
    if (d.done) return d.failed ? -1 : 0;
    if (d.paused) {
      d.paused = false;
      d.lastActivity = Clock::now();
      d.RestartRateWindow();  // the wait was the reader's, not the server's
      // May deliver the held-back data into the buffer right away.
      curl_easy_pause(d.easy, CURLPAUSE_CONT);
      continue;
    }
    d.Pump();
  }
}

bool THttpRequest::TooSlow() const { return FImpl && FImpl->tooSlow; }

const std::string& THttpRequest::LastError() const {
  // A static empty string, so the returned reference stays valid when there is no Impl.
  static const std::string none;
  return FImpl ? FImpl->error : none;
}

// ---------------------------------------------------------------------------------------
void THttpClient::Get(const std::string& url, rtl::TStream& out) {
  // A fresh session for each Get, so connections are not reused between calls.
  TInternetSession session;
  if (!session.Open()) throw ENetError("The HTTP library could not be set up");
  THttpRequest request(session);
  TRequestOptions options;
  options.Agent = UserAgent;
  options.ConnectTimeout = ConnectTimeout;
  options.ReceiveTimeout = ReadTimeout;
  options.TotalTimeout = TotalTimeout;
  options.MinBytesPerSecond = MinBytesPerSecond;
  options.MinRateWindow = MinRateWindow;
  options.UseProxy = false;
  options.FollowRedirects = false;
  if (!request.Open(url, options)) throw ENetError(request.LastError());
  int code = request.StatusCode();
  if (code < 200 || code > 299) throw EHttpProtocolError(code, "HTTP " + request.StatusText());
  const std::string tooLarge = "The response is larger than " + std::to_string(MaxBytes) + " bytes";
  std::string length;
  // More than 18 digits is treated as too large without parsing, since strtoll could overflow;
  // e.g. "5000" with MaxBytes 4096 throws, while a value that does not parse gives 0 and passes.
  if (MaxBytes > 0 && request.QueryHeader("Content-Length", length) && length.size() > 0 &&
      (length.size() > 18 || std::strtoll(length.c_str(), nullptr, 10) > MaxBytes))
    throw ENetError(tooLarge);
  // Nothing is written before the whole body is in and within its bound.
  std::string body;
  char block[32 * 1024];
  for (;;) {
    int64_t n = request.Read(block, sizeof block);
    if (n < 0) throw ENetError(request.LastError());
    if (n == 0) break;
    // The limit also applies to the bytes actually received, since Content-Length may be absent or
    // wrong.
    if (MaxBytes > 0 && int64_t(body.size()) + n > MaxBytes) throw ENetError(tooLarge);
    body.append(block, size_t(n));
  }
  // One write after the whole body is in, so `out` is untouched whenever Get throws.
  out.WriteBuffer(body.data(), int64_t(body.size()));
}

}  // namespace net
