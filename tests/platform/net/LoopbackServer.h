#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: it answers each connection with what the
// handler returns, written in timed steps (so tests can stall, trickle or break off a
// response), then closes the connection.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vmtest {

struct HttpRequestSeen {
  std::string method;
  std::string target;                                 // "/path?query"
  std::string head;                                   // the request line and headers as received
  std::string Header(const std::string& name) const;  // "" when absent
};

struct HttpReply {
  struct Step {
    int delayMs = 0;  // waited before the bytes are written
    std::string bytes;
  };
  std::vector<Step> steps;

  // "HTTP/1.1 <status>" with Content-Length of the body (unless noLength), then the body.
  static HttpReply Make(const std::string& body, const std::string& status = "200 OK",
                        const std::string& extraHeaders = "", bool noLength = false);
  HttpReply& Then(int delayMs, std::string bytes) {
    steps.push_back({delayMs, std::move(bytes)});
    return *this;
  }
};

class LoopbackServer {
public:
  using Handler = std::function<HttpReply(const HttpRequestSeen&)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return FPort; }
  std::string Base() const;  // "http://127.0.0.1:<port>"
  std::vector<HttpRequestSeen> Requests() const;

  // A loopback port on which nothing listens.
  static int UnusedPort();

private:
  void Run();
  void Serve(int fd);
  bool Wait(int ms);  // false when stopping

  Handler FHandler;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  mutable std::mutex FMutex;
  std::vector<HttpRequestSeen> FRequests;
  std::thread FThread;
};

}  // namespace vmtest
