#pragma once
// HTTP GET on libcurl, in the two shapes the updater needs:
//  - TInternetSession + THttpRequest: open an address, look at the response headers, then
//    pull the body in blocks of the caller's size (blocking, with time-outs);
//  - THttpClient: fetch a whole response body into a stream, raising on any failure.
// Only http and https are spoken, also across redirects.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace net {

class ENetError : public rtl::Exception {
public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "ENetError"; }
};
// The server answered with a status outside 200..299; Message() is its status line.
class EHttpProtocolError : public ENetError {
public:
  EHttpProtocolError(int code, std::string message) : ENetError(std::move(message)), FCode(code) {}
  const char* ClassName() const noexcept override { return "EHttpProtocolError"; }
  int ErrorCode() const noexcept { return FCode; }

private:
  int FCode;
};

struct TRequestOptions {
  std::string Agent;            // User-Agent header; none when empty
  int ConnectTimeout = 60000;   // ms to establish the connection; 0: the library's default
  int ReceiveTimeout = 30000;   // ms the server may stay silent once connected; 0: none
  bool UseProxy = true;         // the proxy settings of the environment (http_proxy, ...)
  bool FollowRedirects = true;  // up to 5, http and https only
  // Redirects to plain http are followed only to this machine's loopback (https anywhere).
  bool PlainHttpRedirectsToLoopbackOnly = false;
  bool Reload = false;   // ask caches on the way for a fresh copy
  int TotalTimeout = 0;  // ms for the whole request, headers and body; 0: none
  // Once connected, a transfer that receives fewer than MinBytesPerSecond on average over a
  // whole window of MinRateWindow ms fails (a server that trickles). 0: no floor. Time the
  // reader lets the data wait does not count.
  int MinBytesPerSecond = 0;
  int MinRateWindow = 30000;
};

// "localhost", 127.0.0.0/8 or ::1 (brackets allowed).
bool IsLoopbackHost(std::string_view host);

// Holds the connection cache that the requests opened in it share.
class TInternetSession {
public:
  TInternetSession();
  ~TInternetSession();
  TInternetSession(const TInternetSession&) = delete;
  TInternetSession& operator=(const TInternetSession&) = delete;

  // False when the HTTP library cannot be set up.
  bool Open();
  bool IsOpen() const { return FMulti != nullptr; }
  void Close();

private:
  friend class THttpRequest;
  void* FMulti = nullptr;  // CURLM*
};

class THttpRequest {
public:
  explicit THttpRequest(TInternetSession& session);
  ~THttpRequest();
  THttpRequest(const THttpRequest&) = delete;
  THttpRequest& operator=(const THttpRequest&) = delete;

  // Sends the GET and waits for the final response's headers. False when the address is
  // malformed, the host unreachable, a time-out ran out or the response broke off before
  // its headers (see LastError). Any status counts as opened; see StatusCode.
  bool Open(const std::string& url, const TRequestOptions& options);
  int StatusCode() const;
  // The status line without its protocol ("404 Not Found").
  std::string StatusText() const;
  // The value of a response header (the last one of that name, trimmed); false when absent.
  bool QueryHeader(std::string_view name, std::string& value) const;
  // Blocks until `count` bytes or the end of the body arrived; returns how many bytes were
  // copied, 0 at the end, -1 when the transfer failed (a body shorter than its
  // Content-Length, a time-out, a broken connection). Data that did arrive is returned
  // before the failure is.
  int64_t Read(void* buffer, int64_t count);
  const std::string& LastError() const;
  // The transfer failed because it stayed below the options' rate floor.
  bool TooSlow() const;
  void Close();

private:
  struct Impl;
  bool OpenOnce(const std::string& url, const TRequestOptions& options,
                std::chrono::steady_clock::time_point deadline);
  TInternetSession& FSession;
  std::unique_ptr<Impl> FImpl;
};

// A whole-response GET: raises ENetError for connection failures, time-outs and bodies above
// MaxBytes, EHttpProtocolError for a status outside 200..299. Redirects are not followed and no
// proxy is used.
class THttpClient {
public:
  int ConnectTimeout = 0;     // ms; 0: the library's default
  int ReadTimeout = 0;        // ms the server may stay silent; 0: none
  int TotalTimeout = 0;       // ms for the whole response; 0: none
  int64_t MaxBytes = 0;       // a longer body (declared or received) raises ENetError; 0: no limit
  int MinBytesPerSecond = 0;  // the rate floor of TRequestOptions; 0: none
  int MinRateWindow = 30000;
  std::string UserAgent;

  // Appends the body at the stream's position.
  void Get(const std::string& url, rtl::TStream& out);
};

}  // namespace net
