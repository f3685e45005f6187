#include "net/http_post.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/failure.h"
#include "net/url.h"
#include "support/raw_loopback_server.h"
#include "support/loopback.h"

namespace vantorel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using State = HttpPost::State;

constexpr int64_t kEndless = 2147483647;

std::string Head(int port, const std::string& path, const std::string& agent, int64_t length) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUser-Agent: " + agent +
         "\r\nAccept: */*\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

using test::ClosedPort;

// Writes `piece` until a write fails or `tries` writes (spaced a little) have gone through.
int WriteUntilRefused(HttpPost& post, const std::string& piece, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (!post.Write(piece.data(), piece.size())) return i;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return tries;
}

TEST(RequestUrlTest, KeepsSchemeHostPortAndPathOnly) {
  std::string out, error;
  const std::pair<const char*, const char*> cases[] = {
      {"http://ann:door@127.0.0.1:8080/axis-cgi/audio/transmit.cgi?camera=1#top",
       "http://127.0.0.1:8080/axis-cgi/audio/transmit.cgi"},
      {"HTTP://Door.Example", "http://Door.Example/"},
      {"https://cam:443/a%20b/../talk", "https://cam:443/talk"},
      {"http://[::1]:81/x", "http://[::1]:81/x"},
  };
  for (const auto& [in, expected] : cases) {
    ASSERT_TRUE(HostPortPathUrl(in, out, error)) << in << ": " << error;
    EXPECT_EQ(out, expected);
  }
  for (const char* bad : {"ftp://cam/x", "file:///etc/passwd", "127.0.0.1/x", "http://", "http://cam:99999/", ""}) {
    error.clear();
    EXPECT_FALSE(HostPortPathUrl(bad, out, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    HttpPost post;
    EXPECT_FALSE(post.Open(bad, "t", 10)) << bad;
    EXPECT_EQ(post.state(), State::kIdle);
  }
}

// What the camera receives, byte for byte: no query or fragment, one Accept header, the
// announced length, no Expect, no Content-Type, no chunk framing; then the pieces as written.
// Proxy variables do not divert it.
TEST(HttpPostTest, TheRequestOnTheWireIsExactlyTheHeadAndThePieces) {
  RawLoopbackServer server;
  const char* names[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  for (const char* name : names) setenv(name, "http://127.0.0.1:9", 1);  // nobody listens there
  HttpPost post;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/axis-cgi/audio/transmit.cgi?camera=1#top";
  ASSERT_TRUE(post.Open(url, "Halvicor Microphone Write.", kEndless));
  EXPECT_EQ(post.state(), State::kReady);
  ASSERT_TRUE(post.Send()) << post.Error();
  for (const char* name : names) unsetenv(name);
  EXPECT_TRUE(post.Write("HTTP/1.0 200 OK\r\n", 17));
  EXPECT_TRUE(post.Write("abc", 3));
  EXPECT_TRUE(post.Write("", 0));
  const std::string head = Head(server.port(), "/axis-cgi/audio/transmit.cgi", "Halvicor Microphone Write.", kEndless);
  ASSERT_TRUE(server.WaitForBytes(head.size() + 20, milliseconds(5000)));
  EXPECT_EQ(server.Received(), head + "HTTP/1.0 200 OK\r\nabc");
  EXPECT_FALSE(post.End(milliseconds(1)));  // this server never answers
  EXPECT_FALSE(post.Write("x", 1));         // nothing after the end
}

TEST(HttpPostTest, NoMoreThanTheAnnouncedLengthIsTaken) {
  RawLoopbackServer server;
  HttpPost post;
  ASSERT_TRUE(post.Open(server.Url("/"), "t", 5));
  ASSERT_TRUE(post.Send());
  EXPECT_TRUE(post.Write("abc", 3));
  EXPECT_FALSE(post.Write("def", 3));
  EXPECT_TRUE(post.Write("de", 2));
  const std::string head = Head(server.port(), "/", "t", 5);
  ASSERT_TRUE(server.WaitForBytes(head.size() + 5, milliseconds(5000)));
  EXPECT_EQ(server.Received(), head + "abcde");
}

TEST(HttpPostTest, AnAnswerWhileWritingEndsTheWritesAndIsKept) {
  RawLoopbackServer server(RawLoopbackServer::Script::AnswerAfter(
      1, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 6\r\n\r\ndenied"));
  HttpPost post;
  ASSERT_TRUE(post.Open(server.Url("/talk"), "t", kEndless));
  post.Send();  // the answer may already be there
  EXPECT_LT(WriteUntilRefused(post, std::string(248, 'a'), 2000), 2000);
  EXPECT_EQ(post.state(), State::kAnswered) << post.Error();
  EXPECT_EQ(post.ResponseCode(), 401);
  const auto start = steady_clock::now();
  EXPECT_FALSE(post.Write("a", 1));
  EXPECT_LT(steady_clock::now() - start, milliseconds(50));
  EXPECT_TRUE(post.End(milliseconds(1)));
}

TEST(HttpPostTest, ACameraThatIsGoneFailsEveryWriteAtOnce) {
  HttpPost refused;
  ASSERT_TRUE(refused.Open("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/talk", "t", kEndless));
  EXPECT_FALSE(refused.Send());
  EXPECT_EQ(refused.state(), State::kFailed);
  EXPECT_FALSE(refused.Write("a", 1));

  RawLoopbackServer server(RawLoopbackServer::Script::CloseAfter(300));
  HttpPost dropped;
  ASSERT_TRUE(dropped.Open(server.Url("/talk"), "t", kEndless));
  ASSERT_TRUE(dropped.Send());
  EXPECT_LT(WriteUntilRefused(dropped, std::string(248, 'a'), 2000), 2000);
  EXPECT_EQ(dropped.state(), State::kFailed);
  const auto start = steady_clock::now();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(dropped.Write("a", 1));
  EXPECT_LT(steady_clock::now() - start, milliseconds(50));
  EXPECT_FALSE(dropped.End(milliseconds(1000)));
}

// A server that stops reading fills the socket buffers; the writer then blocks until the
// token is cancelled from another thread.
TEST(HttpPostTest, AWriterBlockedOnAServerThatStopsReadingIsCancelledPromptly) {
  RawLoopbackServer server(RawLoopbackServer::Script::StopReadingAfter(1000));
  auto token = CancelToken::Create();
  HttpPost post(token);
  ASSERT_TRUE(post.Open(server.Url("/talk"), "t", kEndless));
  ASSERT_TRUE(post.Send());
  std::atomic<int64_t> write_began{0};
  std::atomic<int64_t> returned{0};
  std::thread writer([&] {
    const std::string piece(64 * 1024, 'a');
    for (;;) {
      write_began = steady_clock::now().time_since_epoch().count();
      if (!post.Write(piece.data(), piece.size())) break;
    }
    returned = steady_clock::now().time_since_epoch().count();
  });
  // Blocked: one write has taken longer than 300 ms.
  const auto blocked = [&] {
    const int64_t began = write_began.load();
    return began != 0 && steady_clock::now().time_since_epoch().count() - began > 300'000'000;
  };
  const auto give_up = steady_clock::now() + std::chrono::seconds(20);
  while (steady_clock::now() < give_up && !blocked()) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(returned.load(), 0) << "the writer stopped before the cancel: " << post.Error();
  const auto cancelled_at = steady_clock::now().time_since_epoch().count();
  token->Cancel();
  writer.join();
  EXPECT_EQ(server.Received().size(), 1000u);
  EXPECT_EQ(post.state(), State::kCancelled);
  // 100 ms is the aim; sanitizer builds are slower.
  EXPECT_LT(std::chrono::nanoseconds(returned.load() - cancelled_at), milliseconds(500));
  EXPECT_FALSE(post.End(milliseconds(1000)));
}

TEST(HttpPostTest, EndWaitsForTheAnswerWithinItsLimit) {
  const std::string head = Head(0, "/", "t", kEndless);  // the port's digits differ; a margin covers it
  RawLoopbackServer answering(
      RawLoopbackServer::Script::AnswerAfter(head.size() + 10, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  HttpPost post;
  ASSERT_TRUE(post.Open(answering.Url("/"), "t", kEndless));
  ASSERT_TRUE(post.Send());
  ASSERT_TRUE(post.Write(std::string(20, 'a').data(), 20));
  EXPECT_TRUE(post.End(milliseconds(10000)));
  EXPECT_EQ(post.ResponseCode(), 200);

  RawLoopbackServer silent;
  HttpPost unanswered;
  ASSERT_TRUE(unanswered.Open(silent.Url("/"), "t", kEndless));
  ASSERT_TRUE(unanswered.Send());
  const auto start = steady_clock::now();
  EXPECT_FALSE(unanswered.End(milliseconds(200)));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(200));
  EXPECT_LT(waited, milliseconds(2000));
  EXPECT_EQ(unanswered.ResponseCode(), 0);

  auto token = CancelToken::Create();
  RawLoopbackServer silent_too;
  HttpPost cancelled(token);
  ASSERT_TRUE(cancelled.Open(silent_too.Url("/"), "t", kEndless));
  ASSERT_TRUE(cancelled.Send());
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    token->Cancel();
  });
  const auto end_began = steady_clock::now();
  EXPECT_FALSE(cancelled.End(milliseconds(60000)));
  EXPECT_LT(steady_clock::now() - end_began, milliseconds(5000));
  stopper.join();
  EXPECT_EQ(cancelled.state(), State::kCancelled);
}

// What each way a talk can end is classified as, with the camera's status kept for the
// station to say what it means.
TEST(HttpPostTest, EveryEndOfATalkHasItsReason) {
  struct Case {
    const char* answer;  // what the camera sends once the head is in; empty: nothing
    FailureReason reason;
    long status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", FailureReason::kNone, 200},
      {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", FailureReason::kErrorStatus, 401},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", FailureReason::kErrorStatus, 403},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", FailureReason::kErrorStatus, 404},
      {"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", FailureReason::kErrorStatus, 503},
      {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", FailureReason::kErrorStatus, 500},
      {"", FailureReason::kNoAnswer, 0},
  };
  for (const Case& c : cases) {
    RawLoopbackServer server(RawLoopbackServer::Script::AnswerAfter(1, c.answer));
    HttpPost post;
    ASSERT_TRUE(post.Open(server.Url("/talk"), "t", kEndless));
    post.Send();
    post.Write("abc", 3);
    post.End(milliseconds(300));
    const Failure failure = post.Outcome();
    EXPECT_EQ(failure.reason, c.reason) << c.answer << " " << post.Error();
    EXPECT_EQ(failure.http_status, c.status) << c.answer;
  }
  HttpPost refused;
  ASSERT_TRUE(refused.Open("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/talk", "t", kEndless));
  EXPECT_FALSE(refused.Send());
  EXPECT_EQ(refused.Outcome().reason, FailureReason::kCannotConnect);

  HttpPost unusable;
  EXPECT_FALSE(unusable.Open("ftp://127.0.0.1/talk", "t", kEndless));
  EXPECT_EQ(unusable.Outcome().reason, FailureReason::kCannotConnect);

  auto token = CancelToken::Create();
  RawLoopbackServer silent;
  HttpPost stopped(token);
  ASSERT_TRUE(stopped.Open(silent.Url("/talk"), "t", kEndless));
  ASSERT_TRUE(stopped.Send());
  token->Cancel();
  EXPECT_FALSE(stopped.Write("a", 1));
  EXPECT_EQ(stopped.Outcome().reason, FailureReason::kStopped);
  EXPECT_FALSE(stopped.Outcome().failed());
}

}  // namespace
}  // namespace vantorel
