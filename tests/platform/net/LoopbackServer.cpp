#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vmtest {
namespace {

// Binds port 0 so the kernel chooses a free port, then reads the number back with getsockname into
// `port`. Throws std::runtime_error if socket, bind or listen fails, closing the descriptor in the
// last two cases.
int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// ASCII-only lowering, so header names compare the same way whatever the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Walks every line after the request line, because pos always moves past a CRLF first. The name is
// the text before the first colon, compared without ASCII case. Leading spaces of the value are
// stripped and trailing ones kept, so "Host:  a" asked as "host" gives "a". An absent header and
// an empty value both return "".
std::string HttpRequestSeen::Header(const std::string& name) const {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    size_t colon = head.find(':', pos);
    size_t eol = head.find("\r\n", pos);
    // A colon beyond eol belongs to a later line, so this line has no name and is skipped.
    if (colon == std::string::npos || eol == std::string::npos || colon > eol) continue;
    std::string n = head.substr(pos, colon - pos);
    bool same = n.size() == name.size();
    for (size_t i = 0; same && i < n.size(); ++i) same = Lower(n[i]) == Lower(name[i]);
    if (same) {
      std::string v = head.substr(colon + 1, eol - colon - 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
  }
  return {};
}

// Every head carries Connection: close, and extraHeaders is pasted in verbatim, so each of its
// lines must end in CRLF. Body "abc" gives "Content-Length: 3". The whole response is a single
// undelayed step that Then can extend.
HttpReply HttpReply::Make(const std::string& body, const std::string& status, const std::string& extraHeaders,
                          bool noLength) {
  std::string head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extraHeaders;
  if (!noLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "\r\n";
  HttpReply r;
  r.steps.push_back({0, head + body});
  return r;
}

LoopbackServer::LoopbackServer(Handler handler) : FHandler(std::move(handler)) {
  FListen = ListenOnLoopback(FPort);
  // The thread starts only after FListen and FPort are set, because Run reads FListen straight
  // away.
  FThread = std::thread([this] { Run(); });
}

// FStop is set first so Run, Serve and Wait notice within one 20 ms poll or 5 ms sleep. The
// listener is closed only after the join, so Run never polls a closed descriptor.
LoopbackServer::~LoopbackServer() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  ::close(FListen);
}

std::string LoopbackServer::Base() const { return "http://127.0.0.1:" + std::to_string(FPort); }

std::vector<HttpRequestSeen> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FRequests;
}

// The port was free only at the moment it was bound and released.
int LoopbackServer::UnusedPort() {
  int port = 0;
  int fd = ListenOnLoopback(port);
  ::close(fd);
  return port;
}

// Sleeps in 5 ms slices until ms have passed and leaves early once FStop is set, so a long step
// delay cannot hold up the destructor. An ms of 0 or less returns !FStop at once.
bool LoopbackServer::Wait(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (FStop) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !FStop;
}

// Connections are served one after another, so a second client waits in the backlog of 16 until
// Serve returns. A failed accept is simply retried.
void LoopbackServer::Run() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    ::close(fd);
  }
}

// The header must arrive within 5 seconds. A timeout, a stop, a closed peer or a receive error
// drops the connection with no reply and no record.
void LoopbackServer::Serve(int fd) {
  std::string head;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (FStop || std::chrono::steady_clock::now() > deadline) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  // Keeps the final CRLF of the last header, so Header can find that line's end, and drops the
  // blank line and any body bytes already read. For example, "GET / HTTP/1.1\r\nA: b\r\n\r\nxyz"
  // becomes "GET / HTTP/1.1\r\nA: b\r\n".
  head.resize(head.find("\r\n\r\n") + 2);
  HttpRequestSeen seen;
  seen.head = head;
  // If either space is missing, method and target both stay empty, but the head is still recorded.
  size_t sp1 = head.find(' ');
  size_t sp2 = head.find(' ', sp1 + 1);
  if (sp1 != std::string::npos && sp2 != std::string::npos) {
    seen.method = head.substr(0, sp1);
    seen.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  {
    // The request is recorded before the handler runs, so Requests shows it even while the reply
    // stalls.
    std::lock_guard<std::mutex> lock(FMutex);
    FRequests.push_back(seen);
  }
  HttpReply reply = FHandler(seen);
  for (const auto& step : reply.steps) {
    // A stop during a delay ends the connection before the remaining steps are written.
    if (step.delayMs > 0 && !Wait(step.delayMs)) return;
    size_t off = 0;
    while (off < step.bytes.size()) {
      // MSG_NOSIGNAL stops a client that has already hung up from raising SIGPIPE. A partial send
      // advances off until the whole step is out.
      ssize_t n = ::send(fd, step.bytes.data() + off, step.bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace vmtest
