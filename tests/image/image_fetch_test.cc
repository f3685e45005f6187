#include "image/image_fetch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "camsim/jpeg_encode.h"
#include "camsim/server.h"
#include "test_support.h"
#include "support/loopback.h"
#include "support/raw_loopback_server.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using camsim::Fault;

using test::ClosedPort;

// Big enough that half of it ends inside the picture data, not in the header.
std::string SmallStill() {
  const auto rgb = test::TestPicture(160, 120);
  return camsim::EncodeJpeg(rgb.data(), 160, 120, camsim::JpegKind::kColour);
}

// The still at `url` (empty without one) and, on failure, why.
ImageBitmap Fetch(const std::string& url, const FetchControl& control = {}, std::string* why = nullptr) {
  ImageBitmap picture;
  const Failure failure = FetchHttpJpeg(url, picture, control);
  const bool picture_expected = failure.reason == FailureReason::kNone;
  if (picture_expected == picture.empty()) ADD_FAILURE() << "a picture and a failure, or neither";
  if (why && failure.failed()) *why = std::string(FailureName(failure.reason)) + ": " + failure.detail;
  return picture;
}

ImageBitmap Decoded(const std::string& jpeg) {
  ImageBitmap picture;
  EXPECT_TRUE(test::DecodeBytes(jpeg, picture));
  return picture;
}

class FetchTest : public ::testing::Test {
 protected:
  std::unique_ptr<camsim::Server> Serve(camsim::Options options = {}) {
    auto server = std::make_unique<camsim::Server>(std::move(options));
    EXPECT_TRUE(server->Start());
    return server;
  }
  static std::string ImageUrl(const camsim::Server& s, const char* resolution = "320x240") {
    return s.Url() + "/axis-cgi/jpg/image.cgi?resolution=" + resolution;
  }
  // Nothing of a still ever touches the program directory.
  bool TempExists() const { return !fs::is_empty(home_.path()); }

  test::ScratchDir home_;
  test::ScopedEnv env_{"VANTOREL_HOME", home_.path().string()};
};

TEST_F(FetchTest, AStillFromTheCameraArrivesIntactAndTheFileIsGone) {
  const std::string still = SmallStill();
  camsim::Options options;
  options.stills = {still};
  const auto server = Serve(options);
  const ImageBitmap fetched = Fetch(ImageUrl(*server));
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.width, 160);
  EXPECT_EQ(fetched.pixels, Decoded(still).pixels);
  EXPECT_EQ(server->stats().last_user_agent, "Halvicor Gazoo read.");
  EXPECT_FALSE(TempExists());
}

TEST_F(FetchTest, TheCamerasSizeAndWiderOrOddPictures) {
  const auto server = Serve();
  const struct {
    const char* resolution;
    int width, height;
  } cases[] = {{"320x240", 320, 240}, {"640x480", 640, 480}, {"321x240", 321, 240}};
  for (const auto& c : cases) {
    const ImageBitmap b = Fetch(ImageUrl(*server, c.resolution));
    ASSERT_FALSE(b.empty()) << c.resolution;
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.pixels.size(), static_cast<size_t>(c.width * c.height));
  }
  EXPECT_FALSE(TempExists());
}

TEST_F(FetchTest, EveryFaultModeEndsCleanly) {
  const std::string still = SmallStill();
  const ImageBitmap expected = Decoded(still);
  const struct {
    Fault fault;
    bool picture;
  } cases[] = {
      {Fault::kNotFound, false},    {Fault::kServerError, false}, {Fault::kEmpty, false},
      {Fault::kHugeHeader, false},
      {Fault::kCloseMidBody, true},  // what came before the cut decodes, the rest filled in
      {Fault::kTruncated, true},     // a cut JPEG still decodes to its full size
      {Fault::kDrip, true},         {Fault::kSlow, true},
  };
  // One buffer for every case, as the picture worker keeps one: no body may show through
  // the next, shorter one.
  StillBuffer buffer(kMaxStillBytes);
  for (const auto& c : cases) {
    camsim::Options options;
    options.fault = c.fault;
    options.stills = {still};
    options.slow_delay = std::chrono::milliseconds(50);
    options.drip_gap = std::chrono::microseconds(20);
    const auto server = Serve(options);
    std::string why;
    const ImageBitmap b = Fetch(ImageUrl(*server), {.cancel = nullptr, .session = nullptr, .buffer = &buffer, .on_frame = {}}, &why);
    EXPECT_EQ(!b.empty(), c.picture) << FaultName(c.fault) << ": " << why;
    if (!b.empty()) {
      EXPECT_EQ(b.pixels.size(), expected.pixels.size()) << FaultName(c.fault);
      if (c.fault != Fault::kTruncated && c.fault != Fault::kCloseMidBody) {
        EXPECT_EQ(b.pixels, expected.pixels) << FaultName(c.fault);
      }
    } else {
      EXPECT_FALSE(why.empty()) << FaultName(c.fault);
    }
    EXPECT_FALSE(TempExists()) << FaultName(c.fault);
  }
}

// A worker's buffer keeps at most kKeptResident of a large still resident once it is done.
// Counted with mincore() over the buffer's own pages: a sanitizer's shadow memory would
// swamp the process's resident set.
TEST(StillBufferTest, ALargeStillsPagesGoBackWhenItIsDone) {
  constexpr size_t kLarge = size_t{16} << 20;
  StillBuffer buffer(kMaxStillBytes);
  uint8_t* const base = buffer.end();  // empty: the start of the buffer
  const auto resident_kib = [&] {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages(kLarge / page);
    EXPECT_EQ(mincore(base, kLarge, pages.data()), 0);
    size_t n = 0;
    for (const unsigned char p : pages) n += p & 1;
    return n * page / 1024;
  };
  for (size_t done = 0; done < kLarge; done += StillBuffer::kReadBlock) {
    std::memset(buffer.end(), 0x5a, StillBuffer::kReadBlock);
    buffer.Grow(StillBuffer::kReadBlock);
  }
  EXPECT_GT(resident_kib(), 15u * 1024);
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_LE(resident_kib(), StillBuffer::kKeptResident / 1024);
}

TEST_F(FetchTest, AStalledCameraIsCancelledFromAnotherThread) {
  for (const Fault fault : {Fault::kStall, Fault::kDrip}) {
    camsim::Options options;
    options.fault = fault;
    options.drip_gap = std::chrono::milliseconds(20);  // about 20 s for the whole still
    options.stills = {SmallStill()};
    const auto server = Serve(options);
    auto token = CancelToken::Create();
    std::thread stopper([token] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      token->Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Fetch(ImageUrl(*server), {.cancel = token, .session = nullptr, .buffer = nullptr, .on_frame = {}}).empty());
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << FaultName(fault);
    EXPECT_FALSE(TempExists()) << FaultName(fault);
  }
}

// Eight pictures of a stream arrive at once: only the newest is decoded and shown, the
// older ones are skipped rather than queued behind the decoder.
TEST_F(FetchTest, OfAStreamsPartsThatCameAtOnceTheNewestIsShown) {
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\nConnection: close\r\n\r\n";
  for (int width = 16; width <= 16 * 8; width += 16) {
    const auto rgb = test::TestPicture(width, 16);
    const std::string jpeg = camsim::EncodeJpeg(rgb.data(), width, 16, camsim::JpegKind::kColour);
    answer += "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
              "\r\n\r\n" + jpeg + "\r\n";
  }
  RawLoopbackServer camera(RawLoopbackServer::Script::AnswerAfter(1, answer));
  std::vector<int> shown;
  ImageBitmap picture;
  const FetchControl control{.cancel = nullptr, .session = nullptr, .buffer = nullptr,
                             .on_frame = [&shown](ImageBitmap& frame) {
                               shown.push_back(frame.width);
                               return false;
                             }};
  EXPECT_FALSE(FetchHttpJpeg(camera.Url("/axis-cgi/mjpg/video.cgi"), picture, control).failed());
  EXPECT_EQ(shown, std::vector<int>{16 * 8});
  EXPECT_TRUE(picture.empty());
}

TEST_F(FetchTest, AnUnreachableCameraOrAForeignSchemeSaysWhy) {
  const std::string urls[] = {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/axis-cgi/jpg/image.cgi",
                              "file://" + home_.File("nowhere"), "ftp://127.0.0.1/image.jpg", "not a url"};
  for (const std::string& url : urls) {
    std::string why;
    EXPECT_TRUE(Fetch(url, {}, &why).empty()) << url;
    EXPECT_FALSE(why.empty()) << url;
  }
}

// A camera that sends a still nobody asked for, 20 ms after the one asked for: the kept
// connection is out of step then, and the next still comes on a fresh one, never the stale
// still in its place.
TEST_F(FetchTest, AStillNobodyAskedForNeverStandsInForTheNext) {
  const auto still = [](int width) {
    const auto rgb = test::TestPicture(width, 16);
    return camsim::EncodeJpeg(rgb.data(), width, 16, camsim::JpegKind::kColour);
  };
  const auto answer = [](const std::string& jpeg) {
    return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
           "\r\n\r\n" + jpeg;
  };
  int port = 0;
  const int listening = test::ListenOnLoopback(4, &port);
  std::thread camera([&] {
    char buf[4096];
    const int first = accept(listening, nullptr, nullptr);
    if (recv(first, buf, sizeof buf, 0) <= 0) return;
    const std::string asked = answer(still(16)), unasked = answer(still(32));
    send(first, asked.data(), asked.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send(first, unasked.data(), unasked.size(), MSG_NOSIGNAL);
    // The next request: on this connection (wrongly) or a fresh one, answered either way. The
    // client may close the old connection before it connects anew, so an end of the old one
    // means waiting for the fresh one.
    pollfd both[2] = {{first, POLLIN, 0}, {listening, POLLIN, 0}};
    if (poll(both, 2, 5000) <= 0) return;
    int next = first;
    ssize_t got = 0;
    if (!(both[1].revents & POLLIN)) got = recv(first, buf, sizeof buf, 0);
    if (got <= 0) {
      pollfd fresh = {listening, POLLIN, 0};
      if (poll(&fresh, 1, 5000) <= 0) return;
      next = accept(listening, nullptr, nullptr);
      got = recv(next, buf, sizeof buf, 0);
    }
    if (got > 0) {
      const std::string third = answer(still(48));
      send(next, third.data(), third.size(), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(next);
    if (next != first) close(first);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/axis-cgi/jpg/image.cgi";
  HttpSession session;
  const FetchControl kept{.cancel = nullptr, .session = &session, .buffer = nullptr, .on_frame = {}};
  ImageBitmap picture;
  EXPECT_FALSE(FetchHttpJpeg(url, picture, kept).failed());
  EXPECT_EQ(picture.width, 16);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(FetchHttpJpeg(url, picture, kept).failed());
  EXPECT_EQ(picture.width, 48);
  camera.join();
  close(listening);
}

// Two programs sharing one program directory (the window and the CLI once installed)
// fetching from two cameras at once: each gets its own camera's pictures, every time.
TEST_F(FetchTest, FetchesSideBySideNeverMixTheirStills) {
  const std::string still_a = SmallStill();
  const auto rgb = test::TestPicture(200, 100);
  const std::string still_b = camsim::EncodeJpeg(rgb.data(), 200, 100, camsim::JpegKind::kColour);
  camsim::Options a_options, b_options;
  a_options.stills = {still_a};
  b_options.stills = {still_b};
  const auto a = Serve(a_options);
  const auto b = Serve(b_options);
  std::atomic<int> wrong{0};
  auto fetch = [&wrong](const std::string& url, int width) {
    for (int i = 0; i < 150; ++i) {
      if (Fetch(url).width != width) ++wrong;
    }
  };
  std::thread first(fetch, ImageUrl(*a), 160), second(fetch, ImageUrl(*b), 200);
  first.join();
  second.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(TempExists());
}

TEST_F(FetchTest, CredentialsInTheUrlAreUsed) {
  camsim::Options options;
  options.basic_auth = "ann:door";
  const auto server = Serve(options);
  const std::string with = "http://ann:door@127.0.0.1:" + std::to_string(server->port()) +
                           "/axis-cgi/jpg/image.cgi?resolution=320x240";
  EXPECT_FALSE(Fetch(with).empty());
  EXPECT_TRUE(Fetch(ImageUrl(*server)).empty());  // the 401 page is no JPEG
  EXPECT_FALSE(TempExists());
}

}  // namespace
}  // namespace vantorel
