/*
 * Tests the HTTP client against a LoopbackServer on this machine, whose handler scripts each reply
 * and records the requests it received. A reply is sent whole with HttpReply::Make, or as pieces
 * sent by Then after delays in milliseconds. THttpRequest is driven through Open, status and
 * header queries and block-wise Read, covering redirects, bodies that end early, time-outs and a
 * minimum transfer rate. THttpClient::Get is checked for its size limit and for the exceptions it
 * raises. The fixture clears proxy variables so requests go straight to the loopback server, and
 * opens one TInternetSession that every request in a test shares.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "net/Http.h"
#include "rtl/Streams.h"

using vmtest::HttpReply;
using vmtest::HttpRequestSeen;
using vmtest::LoopbackServer;

namespace {

// The content is deterministic and covers every byte value, zeros included, so a lost, repeated or
// reordered block changes the result. The i/251 term shifts the sequence so it does not repeat
// every 256 bytes; for example i=0 gives 0, i=1 gives 131 and i=2 gives 262&0xFF=6.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

class HttpTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both lower and upper case proxy variables are removed, so no proxy sits between the client
    // and the loopback server.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    // If the session cannot open, the assertion stops the test before it runs.
    ASSERT_TRUE(session.Open());
  }

  // Reads the whole body in blocks of `block`, recording each read's size; -1 ends it too.
  static std::string Drain(net::THttpRequest& r, int block, std::vector<int64_t>* sizes = nullptr) {
    std::string out;
    std::vector<char> buf(static_cast<size_t>(block));
    for (;;) {
      // Read returns a byte count, 0 at the clean end of the body, or -1 on failure; either of the
      // last two ends the loop, and the last recorded size tells which one happened.
      int64_t n = r.Read(buf.data(), block);
      if (sizes) sizes->push_back(n);
      if (n <= 0) return out;
      out.append(buf.data(), static_cast<size_t>(n));
    }
  }

  net::TInternetSession session;
  // Tests change these defaults in place before each Open.
  net::TRequestOptions options;
};

TEST_F(HttpTest, RequestGivesHeadersAndBodyInTheCallersBlocks) {
  const std::string body = Pattern(765);
  LoopbackServer server([&](const HttpRequestSeen&) {
    return HttpReply::Make(body, "200 OK", "Content-Type: application/x-test\r\n");
  });
  options.Agent = "TestAgent/1";
  options.Reload = true;
  net::THttpRequest r(session);
  ASSERT_TRUE(r.Open(server.Base() + "/dir/file.bin", options)) << r.LastError();
  EXPECT_EQ(r.StatusCode(), 200);
  std::string v;
  // Header names are matched regardless of case.
  ASSERT_TRUE(r.QueryHeader("content-length", v));
  EXPECT_EQ(v, "765");
  ASSERT_TRUE(r.QueryHeader("Content-Type", v));
  EXPECT_EQ(v, "application/x-test");
  EXPECT_FALSE(r.QueryHeader("X-Missing", v));

  std::vector<int64_t> sizes;
  EXPECT_EQ(Drain(r, 255, &sizes), body);
  // 765 is exactly 3 × 255, so three full blocks are read and then the final 0, with no short
  // block.
  EXPECT_EQ(sizes, (std::vector<int64_t>{255, 255, 255, 0}));

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/dir/file.bin");
  EXPECT_EQ(seen[0].Header("User-Agent"), "TestAgent/1");
  // Reload is sent to the server as Cache-Control: no-cache.
  EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
}

TEST_F(HttpTest, TrickledAndLargeBodiesArriveExactly) {
  // A body sent in small pieces still fills whole blocks; a large one passes the
  // reader's back-pressure without loss.
  const std::string small = Pattern(600);
  // The size is not a multiple of the block size, so the last block is a short one.
  const std::string large = Pattern(3 * 1024 * 1024 + 17);
  LoopbackServer server([&](const HttpRequestSeen& req) {
    if (req.target == "/large") return HttpReply::Make(large);
    HttpReply r;
    r.Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 600\r\nConnection: close\r\n\r\n");
    // The body arrives as twelve 50-byte pieces, each after 5 ms.
    for (size_t off = 0; off < small.size(); off += 50) r.Then(5, small.substr(off, 50));
    return r;
  });
  {
    net::THttpRequest r(session);
    ASSERT_TRUE(r.Open(server.Base() + "/small", options)) << r.LastError();
    std::vector<int64_t> sizes;
    EXPECT_EQ(Drain(r, 255, &sizes), small);
    // Read waits until a block is full or the body ends, so 600 bytes arrive as 255 + 255 + 90
    // whatever the piece sizes.
    EXPECT_EQ(sizes, (std::vector<int64_t>{255, 255, 90, 0}));
  }
  net::THttpRequest r(session);
  ASSERT_TRUE(r.Open(server.Base() + "/large", options)) << r.LastError();
  // EXPECT_TRUE keeps a failure from printing both 3 MiB strings.
  EXPECT_TRUE(Drain(r, 255) == large);
}

TEST_F(HttpTest, BrokenOffBodyYieldsItsBytesThenFails) {
  const std::string half = Pattern(500);
  LoopbackServer server([&](const HttpRequestSeen&) {
    // Only 500 of the 1000 declared bytes are sent before the connection ends.
    return HttpReply().Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + half);
  });
  net::THttpRequest r(session);
  ASSERT_TRUE(r.Open(server.Base() + "/f", options));
  std::vector<int64_t> sizes;
  EXPECT_EQ(Drain(r, 255, &sizes), half);
  EXPECT_EQ(sizes.back(), -1);
  EXPECT_FALSE(r.LastError().empty());
}

TEST_F(HttpTest, BodyWithoutLengthEndsWithTheConnection) {
  const std::string body = Pattern(1000);
  // The final true makes the reply go out without a Content-Length, as the header check below
  // confirms, so only the closing connection ends the body.
  LoopbackServer server([&](const HttpRequestSeen&) { return HttpReply::Make(body, "200 OK", "", true); });
  net::THttpRequest r(session);
  ASSERT_TRUE(r.Open(server.Base() + "/f", options));
  std::string v;
  EXPECT_FALSE(r.QueryHeader("Content-Length", v));
  std::vector<int64_t> sizes;
  EXPECT_EQ(Drain(r, 255, &sizes), body);
  EXPECT_EQ(sizes.back(), 0);
}

TEST_F(HttpTest, ErrorStatusOpensAndRedirectsAreFollowed) {
  LoopbackServer server([&](const HttpRequestSeen& req) {
    if (req.target == "/old") return HttpReply::Make("", "302 Found", "Location: /new\r\n");
    if (req.target == "/new") return HttpReply::Make("moved");
    if (req.target == "/elsewhere")
      return HttpReply::Make("", "301 Moved", "Location: ftp://127.0.0.1/x\r\n");
    if (req.target == "/away") return HttpReply::Make("", "302 Found", "Location: http://192.0.2.1/x\r\n");
    return HttpReply::Make("nothing here", "404 Not Found");
  });
  net::THttpRequest r(session);
  // An error status still opens successfully; the caller reads the status itself.
  ASSERT_TRUE(r.Open(server.Base() + "/missing", options));
  EXPECT_EQ(r.StatusCode(), 404);
  EXPECT_EQ(r.StatusText(), "404 Not Found");

  ASSERT_TRUE(r.Open(server.Base() + "/old", options));
  EXPECT_EQ(r.StatusCode(), 200);
  EXPECT_EQ(Drain(r, 255), "moved");

  // A redirect to a scheme other than http or https makes Open fail.
  EXPECT_FALSE(r.Open(server.Base() + "/elsewhere", options));  // not http or https

  // Plain http may be restricted to this machine; the loopback hop above stays allowed.
  options.PlainHttpRedirectsToLoopbackOnly = true;
  ASSERT_TRUE(r.Open(server.Base() + "/old", options));
  EXPECT_EQ(r.StatusCode(), 200);
  EXPECT_FALSE(r.Open(server.Base() + "/away", options));
  EXPECT_EQ(r.LastError(), "Redirect to http://192.0.2.1/x refused");
  options.PlainHttpRedirectsToLoopbackOnly = false;

  // With redirects off, the 302 itself is the result.
  options.FollowRedirects = false;
  ASSERT_TRUE(r.Open(server.Base() + "/old", options));
  EXPECT_EQ(r.StatusCode(), 302);
}

TEST_F(HttpTest, OpenFailsForUnreachableSilentOrForeignAddresses) {
  LoopbackServer silent([](const HttpRequestSeen&) {
    return HttpReply().Then(2000, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  options.ReceiveTimeout = 300;
  // The cases are: a port nobody listens on, a reply delayed 2000 ms past the 300 ms receive
  // time-out, a file URL, and text that is not a URL.
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()) + "/f",
      silent.Base() + "/f",
      "file:///etc/hostname",
      "not a url",
  };
  for (const auto& url : cases) {
    net::THttpRequest r(session);
    EXPECT_FALSE(r.Open(url, options)) << url;
    EXPECT_FALSE(r.LastError().empty()) << url;
    char b[8];
    // After a failed Open, Read returns -1 instead of data.
    EXPECT_EQ(r.Read(b, sizeof b), -1) << url;
  }
}

TEST_F(HttpTest, StallInTheBodyTimesOut) {
  LoopbackServer server([](const HttpRequestSeen&) {
    return HttpReply()
        .Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789")
        .Then(2000, "0123456789");
  });
  // The second half arrives 2000 ms later, past this 300 ms limit, so the first ten bytes are
  // returned and then -1.
  options.ReceiveTimeout = 300;
  net::THttpRequest r(session);
  ASSERT_TRUE(r.Open(server.Base() + "/f", options));
  std::vector<int64_t> sizes;
  EXPECT_EQ(Drain(r, 255, &sizes), "0123456789");
  EXPECT_EQ(sizes.back(), -1);
}

TEST_F(HttpTest, TheOverallTimeOutCutsOffATricklingBody) {
  LoopbackServer server([](const HttpRequestSeen&) {
    HttpReply r;
    r.Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n");
    // 30 bytes at 100 ms apart need about 3 s. Each gap stays under the 1000 ms receive time-out,
    // so only the 500 ms total limit ends the body.
    for (int i = 0; i < 30; ++i) r.Then(100, "x");
    return r;
  });
  options.ReceiveTimeout = 1000;
  options.TotalTimeout = 500;
  net::THttpRequest r(session);
  ASSERT_TRUE(r.Open(server.Base() + "/f", options));
  std::vector<int64_t> sizes;
  std::string got = Drain(r, 255, &sizes);
  EXPECT_LT(got.size(), 30u);
  EXPECT_EQ(sizes.back(), -1);
  EXPECT_EQ(r.LastError(), "The request took longer than it may");
}

TEST_F(HttpTest, ABodyThatStaysBelowTheRateFloorFailsButASlowReaderDoesNot) {
  // 100 bytes in steps of 10 every 100 ms: 100 bytes per second, never silent for long.
  LoopbackServer server([](const HttpRequestSeen& req) {
    if (req.target == "/fast") return HttpReply::Make(Pattern(200 * 1024));
    HttpReply r;
    r.Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    for (int i = 0; i < 10; ++i) r.Then(100, "0123456789");
    return r;
  });
  options.ReceiveTimeout = 1000;
  // The floor demands 1000 B/s × 0.4 s = 400 bytes per window, but the slow reply delivers about
  // 40 bytes in that time.
  options.MinBytesPerSecond = 1000;
  options.MinRateWindow = 400;
  {
    net::THttpRequest r(session);
    ASSERT_TRUE(r.Open(server.Base() + "/slow", options));
    std::vector<int64_t> sizes;
    const std::string got = Drain(r, 255, &sizes);
    EXPECT_LT(got.size(), 100u);
    EXPECT_EQ(sizes.back(), -1);
    EXPECT_TRUE(r.TooSlow());
    EXPECT_NE(r.LastError().find("below 1000 bytes per second"), std::string::npos) << r.LastError();
  }
  {
    // The server is fast; the reader takes its time between blocks, longer than the window.
    net::THttpRequest r(session);
    ASSERT_TRUE(r.Open(server.Base() + "/fast", options));
    std::string got;
    char buf[64 * 1024];
    for (int64_t n; (n = r.Read(buf, sizeof buf)) > 0;) {
      got.append(buf, size_t(n));
      // Pauses spent outside Read must not count against the rate floor, so TooSlow stays false.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_FALSE(r.TooSlow()) << r.LastError();
    EXPECT_TRUE(got == Pattern(200 * 1024));
  }
}

// MaxBytes is 65536. A declared length far above it is refused, a body without a length is refused
// once it passes the limit by one byte, and a body of exactly the limit is accepted.
TEST(HttpClientTest, BodiesAboveTheLimitAreRefusedWhileTheyStream) {
  const std::string big = Pattern(64 * 1024 + 1);
  LoopbackServer server([&](const HttpRequestSeen& req) {
    if (req.target == "/declared")
      return HttpReply::Make("", "200 OK", "Content-Length: 99999999999\r\n", true);
    if (req.target == "/streamed") return HttpReply::Make(big, "200 OK", "", true);
    return HttpReply::Make(big.substr(0, 64 * 1024));
  });
  net::THttpClient http;
  http.ReadTimeout = 1000;
  http.MaxBytes = 64 * 1024;
  rtl::TMemoryStream ms;
  for (const char* path : {"/declared", "/streamed"}) {
    try {
      http.Get(server.Base() + path, ms);
      ADD_FAILURE() << path;
    } catch (const net::ENetError& e) {
      EXPECT_EQ(std::string(e.Message()), "The response is larger than 65536 bytes") << path;
    }
    // A refused response leaves the stream empty, and the same stream is reused for the next path.
    EXPECT_EQ(ms.Size(), 0) << path;
  }
  http.Get(server.Base() + "/exact", ms);
  EXPECT_EQ(ms.Size(), 64 * 1024);
}

TEST(HttpClientTest, GetFetchesTheBodyAndRaisesOnFailures) {
  LoopbackServer server([](const HttpRequestSeen& req) {
    if (req.target == "/doc") return HttpReply::Make("<update/>");
    // The 1500 ms delay exceeds the 300 ms read time-out, so Get raises a network error.
    if (req.target == "/slow") return HttpReply().Then(1500, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
    if (req.target == "/redirect") return HttpReply::Make("", "302 Found", "Location: /doc\r\n");
    return HttpReply::Make("no", "404 Not Found");
  });
  net::THttpClient http;
  http.ConnectTimeout = 1000;
  http.ReadTimeout = 300;
  http.UserAgent = "Agent";
  rtl::TMemoryStream ms;
  http.Get(server.Base() + "/doc", ms);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ms.Memory()), ms.Size()), "<update/>");

  try {
    http.Get(server.Base() + "/missing", ms);
    FAIL() << "no exception";
  } catch (const net::EHttpProtocolError& e) {
    EXPECT_EQ(e.ErrorCode(), 404);
  }
  // Get raises a protocol error on a 302 instead of following the Location.
  EXPECT_THROW(http.Get(server.Base() + "/redirect", ms), net::EHttpProtocolError);
  EXPECT_THROW(http.Get(server.Base() + "/slow", ms), net::ENetError);
  EXPECT_THROW(http.Get("http://127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()) + "/", ms),
               net::ENetError);
  EXPECT_EQ(ms.Size(), 9);  // failures added nothing
}

}  // namespace
