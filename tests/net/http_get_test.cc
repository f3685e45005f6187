#include "net/http_get.h"
#include "runtime/log.h"
#include "net/url.h"
#include "support/loopback.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace vantorel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using State = HttpGet::State;

// Byte i of every test body.
char PatternByte(size_t i) { return static_cast<char>((i * 7 + i / 251) & 0xFF); }

// A web server on 127.0.0.1 with the endpoints these tests need.
class TestServer {
 public:
  TestServer() {
    http_.Get("/pattern", [](const httplib::Request& req, httplib::Response& res) {
      const size_t n = std::stoul(req.get_param_value("n"));
      std::string body(n, '\0');
      for (size_t i = 0; i < n; ++i) body[i] = PatternByte(i);
      res.set_content(body, "application/octet-stream");
    });
    http_.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    http_.Get("/status", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.get_param_value("code"));
      res.set_content("<html>status</html>", "text/html");
    });
    http_.Get("/too-long", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    http_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
    http_.Get("/stall", [this](const httplib::Request&, httplib::Response&) { WaitForStop(); });
    http_.Get("/half", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 return offset == 0 && sink.write(std::string(500, 'x').data(), 500);
                               });
    });
    http_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    http_.Get("/to-pattern", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/pattern?n=10");
    });
    http_.Get("/basic", [](const httplib::Request& req, httplib::Response& res) {
      // "ann:door" in Base64.
      if (req.get_header_value("Authorization") == "Basic YW5uOmRvb3I=") {
        res.set_content("welcome", "text/plain");
      } else {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("denied", "text/plain");
      }
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~TestServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    http_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string UrlWithUser(const std::string& userinfo, const std::string& path) const {
    return "http://" + userinfo + "@127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void WaitForStop() {
    std::unique_lock lock(mutex_);
    stop_.wait(lock, [&] { return stopping_; });
  }
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
};

using test::ClosedPort;

// Log lines are printed in this test program (each test runs in a process of its own), so
// that a password test sees them; set before anything asks whether logging is on.
const bool kLogOn = setenv("VANTOREL_LOG", "1", 1) == 0;

// Reads the whole body in pieces of `piece` bytes.
std::string ReadAll(HttpGet& get, size_t piece = 256) {
  std::string body;
  std::string buf(piece, '\0');
  while (const size_t n = get.Read(buf.data(), piece)) body.append(buf.data(), n);
  return body;
}

class HttpGetTest : public ::testing::Test {
 protected:
  TestServer server_;
};

TEST_F(HttpGetTest, BodyArrivesWholeInSmallPiecesThenTheEndIsReported) {
  HttpGet get;
  ASSERT_TRUE(get.Open(server_.Url("/pattern?n=200000"), "t"));
  const std::string body = ReadAll(get);
  ASSERT_EQ(body.size(), 200000u);
  for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(body[i], PatternByte(i)) << i;
  EXPECT_EQ(get.state(), State::kComplete);
  char c;
  EXPECT_EQ(get.Read(&c, 1), 0u);  // the end stays the end
  EXPECT_EQ(get.ResponseCode(), 200);
}

TEST_F(HttpGetTest, ALaggingReaderKeepsTheBufferBoundedAndLosesNothing) {
  HttpGet get;
  ASSERT_TRUE(get.Open(server_.Url("/pattern?n=4000000"), "t"));
  size_t most = 0, at = 0;
  char buf[100];
  bool intact = true;
  while (const size_t n = get.Read(buf, sizeof buf)) {
    most = std::max(most, get.Buffered());
    for (size_t i = 0; i < n; ++i) intact = intact && buf[i] == PatternByte(at + i);
    at += n;
  }
  EXPECT_EQ(get.state(), State::kComplete);
  EXPECT_EQ(at, 4000000u);
  EXPECT_TRUE(intact);
  EXPECT_LE(most, kHttpBufferLimit + CURL_MAX_WRITE_SIZE);
}

TEST_F(HttpGetTest, UserAgentIsSentAndTheStatusCodeIsNotJudged) {
  HttpGet agent;
  ASSERT_TRUE(agent.Open(server_.Url("/agent"), "Halvicor Gazoo read."));
  EXPECT_EQ(ReadAll(agent), "Halvicor Gazoo read.");

  HttpGet missing;
  ASSERT_TRUE(missing.Open(server_.Url("/missing"), "t"));
  EXPECT_EQ(ReadAll(missing), "<html>not here</html>");
  EXPECT_EQ(missing.state(), State::kComplete);
  EXPECT_EQ(missing.ResponseCode(), 404);
}

TEST_F(HttpGetTest, CredentialsInTheUrlAnswerTheServersChallenge) {
  HttpGet with;
  ASSERT_TRUE(with.Open(server_.UrlWithUser("ann:door", "/basic"), "t"));
  EXPECT_EQ(ReadAll(with), "welcome");

  HttpGet wrong;
  ASSERT_TRUE(wrong.Open(server_.UrlWithUser("ann:window", "/basic"), "t"));
  EXPECT_EQ(ReadAll(wrong), "denied");
  EXPECT_EQ(wrong.ResponseCode(), 401);
}

TEST_F(HttpGetTest, OnlyHttpAndHttpsAreSpokenEvenAfterARedirect) {
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                std::string("gopher://127.0.0.1/"), std::string("dict://127.0.0.1/d:x"),
                                server_.Url("/to-file")}) {
    HttpGet get;
    if (get.Open(url, "t")) {
      EXPECT_EQ(ReadAll(get), "") << url;
      EXPECT_EQ(get.state(), State::kFailed) << url;
    }
    EXPECT_FALSE(get.Error().empty()) << url;
  }
  HttpGet same_site;
  ASSERT_TRUE(same_site.Open(server_.Url("/to-pattern"), "t"));
  EXPECT_EQ(ReadAll(same_site).size(), 10u);
}

TEST_F(HttpGetTest, ProxyVariablesAreIgnored) {
  const char* names[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  for (const char* name : names) setenv(name, "http://127.0.0.1:9", 1);  // nobody listens there
  HttpGet get;
  ASSERT_TRUE(get.Open(server_.Url("/pattern?n=5"), "t"));
  const std::string body = ReadAll(get);
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(body.size(), 5u);
  EXPECT_EQ(get.state(), State::kComplete) << get.Error();
}

TEST_F(HttpGetTest, FailuresEndTheBodyWithAReason) {
  HttpGet refused;
  ASSERT_TRUE(refused.Open("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "t"));
  EXPECT_EQ(ReadAll(refused), "");
  EXPECT_EQ(refused.state(), State::kFailed);
  EXPECT_NE(refused.Error().find("onnect"), std::string::npos) << refused.Error();

  HttpGet cut;  // 1000 bytes announced, 500 sent
  ASSERT_TRUE(cut.Open(server_.Url("/half"), "t"));
  EXPECT_EQ(ReadAll(cut).size(), 500u);
  EXPECT_EQ(cut.state(), State::kFailed);
}

// Every way a GET can end, classified once; an answer with an error status keeps its status
// for the station to say what it means (tests/station).
TEST_F(HttpGetTest, EveryEndingHasItsReasonAndKeepsTheStatus) {
  struct Case {
    std::string url;
    FailureReason reason;
    long status;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  const Case cases[] = {
      {server_.Url("/pattern?n=10"), FailureReason::kNone, 200},
      {closed, FailureReason::kCannotConnect, 0},
      {"http://127.0.0.1:99999/", FailureReason::kCannotConnect, 0},
      {server_.Url("/stall"), FailureReason::kNoAnswer, 0},
      {server_.Url("/half"), FailureReason::kConnectionLost, 200},
      {server_.Url("/basic"), FailureReason::kErrorStatus, 401},
      {server_.UrlWithUser("ann:window", "/basic"), FailureReason::kErrorStatus, 401},
      {server_.Url("/missing"), FailureReason::kErrorStatus, 404},
      {server_.Url("/status?code=503"), FailureReason::kErrorStatus, 503},
      {server_.Url("/too-long"), FailureReason::kTooMuchData, 200},
  };
  HttpGetLimits limits;
  limits.stall_seconds = 1;
  limits.max_body_bytes = 1000;
  for (const Case& c : cases) {
    HttpGet get;
    if (get.Open(c.url, "t", limits)) ReadAll(get);
    const Failure outcome = get.Outcome();
    EXPECT_EQ(outcome.reason, c.reason) << c.url << ": " << FailureName(outcome.reason) << ", " << get.Error();
    EXPECT_EQ(outcome.http_status, c.status) << c.url;
    EXPECT_EQ(outcome.failed(), c.reason != FailureReason::kNone) << c.url;
  }
  auto token = CancelToken::Create();
  HttpGet stopped(token);
  ASSERT_TRUE(stopped.Open(server_.Url("/stall"), "t"));
  token->Cancel();
  ReadAll(stopped);
  EXPECT_EQ(stopped.Outcome().reason, FailureReason::kStopped);
  EXPECT_FALSE(stopped.Outcome().failed());
}

// A password in the URL reaches neither an error text nor a log line, whatever fails;
// RedactUrl shows the URL without it.
TEST_F(HttpGetTest, APasswordNeverReachesAnErrorOrALogLine) {
  ASSERT_TRUE(LogEnabled()) << "VANTOREL_LOG=1 is set before the first log call";
  const std::string userinfo = "ann:Se%40cret%3A%25x";  // the password is "Se@cret:%x"
  const std::string closed = "http://" + userinfo + "@127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  const std::string urls[] = {
      closed,
      server_.UrlWithUser(userinfo, "/basic"),
      server_.UrlWithUser(userinfo, "/to-file"),
      "http://" + userinfo + "@no-such-host.invalid/",
      "http://" + userinfo + "@127.0.0.1:99999/",
      "http://" + userinfo + "@127.0.0.1:" + "/ bad url",
      "ftp://" + userinfo + "@127.0.0.1/x",
  };
  for (const std::string& url : urls) {
    testing::internal::CaptureStderr();
    HttpGet get;
    if (get.Open(url, "t")) ReadAll(get);
    const Failure failure = get.Outcome();
    LogFailure("image fetch %s: %s (%s)", RedactUrl(url).c_str(), get.Error().c_str(), failure.detail.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(log.empty());
    for (const char* secret : {"Se@cret", "Se%40cret", "cret"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
  }
  const std::pair<std::string, std::string> redacted[] = {
      {"http://ann:Se%40cret@cam:8080/axis-cgi/jpg/image.cgi?resolution=320x240",
       "http://ann:***@cam:8080/axis-cgi/jpg/image.cgi?resolution=320x240"},
      {"http://ann@cam/x", "http://ann@cam/x"},
      {"http://cam/x?who=a@b", "http://cam/x?who=a@b"},
      {"https://u:p@[::1]:443/", "https://u:***@[::1]:443/"},
      {"rtsp://u:p@cam/", "rtsp://u:***@cam/"},
      {"cam:secret@nowhere and more", "(unusable URL)"},
  };
  for (const auto& [in, out] : redacted) EXPECT_EQ(RedactUrl(in), out) << in;
}

TEST_F(HttpGetTest, AStalledServerIsGivenUp) {
  HttpGet get;
  HttpGetLimits limits;
  limits.stall_seconds = 1;
  ASSERT_TRUE(get.Open(server_.Url("/stall"), "t", limits));
  const auto start = steady_clock::now();
  EXPECT_EQ(ReadAll(get), "");
  EXPECT_EQ(get.state(), State::kFailed);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpGetTest, CancelFromAnotherThreadEndsABlockedReadPromptly) {
  auto token = CancelToken::Create();
  HttpGet get(token);
  ASSERT_TRUE(get.Open(server_.Url("/stall"), "t"));
  std::atomic<int64_t> cancelled_at{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(200));
    cancelled_at = steady_clock::now().time_since_epoch().count();
    token->Cancel();
  });
  char c;
  EXPECT_EQ(get.Read(&c, 1), 0u);
  const auto returned = steady_clock::now().time_since_epoch().count();
  stopper.join();
  EXPECT_EQ(get.state(), State::kCancelled);
  // 100 ms is the aim; sanitizer builds are slower.
  EXPECT_LT(std::chrono::nanoseconds(returned - cancelled_at.load()), milliseconds(500));
}

TEST_F(HttpGetTest, ACancelledTokenEndsEveryLaterTransferAtOnce) {
  auto token = CancelToken::Create();
  token->Cancel();
  HttpGet get(token);
  EXPECT_FALSE(get.Open(server_.Url("/pattern?n=5"), "t"));
  EXPECT_EQ(get.state(), State::kCancelled);
  char c;
  EXPECT_EQ(get.Read(&c, 1), 0u);

  // A cancel wins over bytes already received.
  auto later = CancelToken::Create();
  HttpGet slow_reader(later);
  ASSERT_TRUE(slow_reader.Open(server_.Url("/pattern?n=100000"), "t"));
  ASSERT_EQ(slow_reader.Read(&c, 1), 1u);
  later->Cancel();
  EXPECT_EQ(slow_reader.Read(&c, 1), 0u);
  EXPECT_EQ(slow_reader.state(), State::kCancelled);
}

TEST_F(HttpGetTest, AStopperRacingTheReadersTeardownIsSafe) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    auto token = CancelToken::Create();
    const auto delay = std::chrono::microseconds(random() % 3000);
    std::thread stopper([token, delay] {
      std::this_thread::sleep_for(delay);
      token->Cancel();
      token->Cancel();
    });
    {
      HttpGet get(token);
      if (get.Open(server_.Url(round % 2 ? "/stall" : "/pattern?n=3000"), "t")) ReadAll(get);
    }  // the transfer is gone, perhaps while the stopper cancels
    stopper.join();
  }
}

}  // namespace
}  // namespace vantorel
