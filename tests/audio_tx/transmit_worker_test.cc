// The transmit worker over real HTTP: against a bare socket that records the request byte
// for byte, against the simulated camera and its faults, and end to end from SDL's disk
// "microphone" to the WAV file the simulated camera writes.

#include "audio_tx/transmit_worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "../platform/audio_test_env.h"
#include "../platform/raw_loopback_server.h"
#include "audio_tx/microphone.h"
#include "camsim/server.h"
#include "platform/headless_host.h"
#include "platform/wav_file.h"
#include "settings/camera_urls.h"
#include "transmit_test_support.h"
#include "support/loopback.h"

namespace vantorel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

std::vector<Samples> Buffers(int count) {
  std::vector<Samples> buffers;
  for (int n = 0; n < count; ++n) buffers.push_back(TestBuffer(n));
  return buffers;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

bool WaitForConsumed(int count) {
  return WaitForCapture([&](const CaptureStatus& s) { return s.consumed >= count; }, seconds(30)).consumed >= count;
}

// Polls a condition on the simulated camera's talk statistics.
bool WaitForTalk(const camsim::Server& server, const std::function<bool(const camsim::TalkStats&)>& done) {
  const auto give_up = steady_clock::now() + seconds(30);
  while (!done(server.stats().talk)) {
    if (steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

class TransmitWorkerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CaptureRingCreate()); }
  void TearDown() override {
    ResetCameraUrls();
    CaptureRingDestroy();
  }

  static std::string TransmitUrl(const camsim::Server& server) { return server.Url() + kTransmitPath; }
};

// What the camera receives: the request line with the path only, the fixed headers, the
// opening pieces and one part per buffer, nothing else: the URL's user name, password and
// query stay home.
TEST_F(TransmitWorkerTest, TheCameraReceivesTheRequestByteForByte) {
  RawLoopbackServer camera;
  SetTransmitUrl("http://ann:door@127.0.0.1:" + std::to_string(camera.port()) +
                 "/axis-cgi/audio/transmit.cgi?camera=1");
  const auto buffers = Buffers(6);
  TransmitHandle handle = StartTransmit();
  ASSERT_TRUE(handle);
  StorePaced(buffers);
  ASSERT_TRUE(WaitForConsumed(6));
  const auto stop_began = steady_clock::now();
  StopTransmit(handle);
  const auto stop_took = steady_clock::now() - stop_began;
  EXPECT_TRUE(handle.Ended());
  ASSERT_TRUE(camera.WaitForClose(seconds(5)));

  const std::string expected = "POST /axis-cgi/audio/transmit.cgi HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" + std::to_string(camera.port()) + "\r\n"
                               "User-Agent: Halvicor Microphone Write.\r\n"
                               "Accept: */*\r\n"
                               "Content-Length: 2147483647\r\n"
                               "\r\n" + OpeningPieces() + Joined(ExpectedParts(buffers));
  EXPECT_EQ(camera.Received(), expected);
  // The camera never answers: the stop still returns within its second.
  EXPECT_LT(stop_took, milliseconds(1000) + milliseconds(300));  // margin for sanitizer builds
  const TransmitReport report = handle.Report();
  EXPECT_TRUE(report.opened);
  EXPECT_TRUE(report.sent);
  EXPECT_EQ(report.writes, 3 + 3 * 6);
  EXPECT_EQ(report.failed_writes, 0);
  EXPECT_EQ(report.answer, 0);
}

// A camera whose accept queue is full: further connections hang in the TCP handshake.
class UnreachableCamera {
 public:
  UnreachableCamera() {
    listen_fd_ = test::ListenOnLoopback(0, &port_);
    filler_fd_ = test::ConnectToLoopback(port_);  // takes the one place in the queue
  }
  ~UnreachableCamera() {
    close(filler_fd_);
    close(listen_fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + kTransmitPath; }

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;
  int port_ = 0;
};

// The worker is stuck in the network (here: connecting, for up to 5 s) when the talk
// stops: the stop cancels the request and still returns within its second.
TEST_F(TransmitWorkerTest, AStopEndsAWorkerStuckInTheNetwork) {
  UnreachableCamera camera;
  SetTransmitUrl(camera.Url());
  TransmitHandle handle = StartTransmit();
  StorePaced(Buffers(4));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(handle.Ended());
  EXPECT_EQ(GetCaptureStatus().consumed, 0);
  const auto stop_began = steady_clock::now();
  StopTransmit(handle);
  EXPECT_LT(steady_clock::now() - stop_began, milliseconds(1000) + milliseconds(300));
  EXPECT_TRUE(handle.Ended());
  EXPECT_FALSE(handle.Report().sent);
}

// Failing writes (a refused connection; a camera that has dropped the connection) do not
// stop the worker: it takes every buffer, in turn, until TX_STOP.
TEST_F(TransmitWorkerTest, ACameraThatIsGoneChangesNothingUntilTheStop) {
  std::string refused_url;
  {
    camsim::Server gone({});
    ASSERT_TRUE(gone.Start());
    refused_url = TransmitUrl(gone);
  }
  RawLoopbackServer dropping(RawLoopbackServer::Script::CloseAfter(1));
  for (const std::string& url : {refused_url, dropping.Url(kTransmitPath)}) {
    ASSERT_TRUE(CaptureRingCreate());
    SetTransmitUrl(url);
    TransmitHandle handle = StartTransmit();
    if (url != refused_url) {
      ASSERT_TRUE(dropping.WaitForClose(seconds(10)));  // gone before the first part
    }
    StorePaced(Buffers(12));
    ASSERT_TRUE(WaitForConsumed(12)) << url;
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(handle.Ended()) << url;
    EXPECT_EQ(GetCaptureStatus().state, TX_CAPTURING);
    StopTransmit(handle);
    EXPECT_TRUE(handle.Ended());
    const TransmitReport report = handle.Report();
    EXPECT_GE(report.failed_writes, 1) << url;
    EXPECT_EQ(report.writes, 3 + 3 * 12) << url;
    EXPECT_FALSE(report.error.empty()) << url;
    if (url == refused_url) {
      EXPECT_FALSE(report.sent);
    }
  }
}

TEST_F(TransmitWorkerTest, AUrlThatIsNotHttpEndsTheWorkerAtOnce) {
  SetTransmitUrl("ftp://127.0.0.1/axis-cgi/audio/transmit.cgi");
  TransmitHandle handle = StartTransmit();
  const auto give_up = steady_clock::now() + seconds(10);
  while (!handle.Ended() && steady_clock::now() < give_up) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_TRUE(handle.Ended());
  for (int i = 0; i < 5; ++i) StoreBuffer(TestBuffer(i));
  EXPECT_EQ(GetCaptureStatus().consumed, 0);
  StopTransmit(handle);
  EXPECT_FALSE(handle.Report().opened);
}

// Shutdown without a stop: the join (or the handle's destruction) ends the worker and its
// connection, however the camera behaves.
TEST_F(TransmitWorkerTest, TheWorkerNeverOutlivesItsHandle) {
  RawLoopbackServer stuck(RawLoopbackServer::Script::StopReadingAfter(100));
  SetTransmitUrl(stuck.Url(kTransmitPath));
  TransmitHandle joined = StartTransmit();
  ASSERT_TRUE(stuck.WaitForBytes(100, seconds(10)));
  JoinTransmit(joined);
  EXPECT_TRUE(joined.Ended());
  EXPECT_EQ(GetCaptureStatus().state, TX_STOP);

  ASSERT_TRUE(CaptureRingCreate());
  RawLoopbackServer silent;
  SetTransmitUrl(silent.Url(kTransmitPath));
  {
    TransmitHandle dropped = StartTransmit();
    ASSERT_TRUE(silent.WaitForBytes(100, seconds(10)));
  }
  // A worker left running would keep the connection open while it waits for buffers.
  EXPECT_TRUE(silent.WaitForClose(seconds(5)));
}

// SDL's disk driver plays the microphone with a known signal; the simulated camera decodes
// what arrives and writes it out. The file holds exactly the signal, fitted and coded.
TEST_F(TransmitWorkerTest, EndToEndTheMicrophonesSoundReachesTheCamerasFile) {
  const std::string tag = std::to_string(getpid());
  const std::string in = testing::TempDir() + "vantorel-talk-mic-" + tag + ".raw";
  const std::string out = testing::TempDir() + "vantorel-talk-heard-" + tag + ".wav";
  Samples signal;
  for (int n = 0; n < 12; ++n) {
    const Samples b = TestBuffer(n);
    signal.insert(signal.end(), b.begin(), b.end());
  }
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(signal.data()), static_cast<std::streamsize>(signal.size() * 2));
  const ScopedEnv disk_microphone({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILEIN", in}});

  camsim::Options options;
  options.talk.out_wav = out;
  camsim::Server camera(options);
  ASSERT_TRUE(camera.Start());
  SetTransmitUrl(TransmitUrl(camera));
  int produced = 0;
  {
    HeadlessHost host;
    ScopedHost scoped(&host);
    TransmitHandle handle = StartTransmit();
    MicrophoneHandle microphone;
    ASSERT_TRUE(OpenMicrophone(microphone));
    host.RunUntil([] { return GetCaptureStatus().produced >= 10; }, seconds(20));
    EXPECT_EQ(CloseMicrophone(microphone), AUDIO_OK);
    host.RunPending();
    produced = GetCaptureStatus().produced;
    ASSERT_GE(produced, 10);
    ASSERT_TRUE(WaitForConsumed(produced));
    StopTransmit(handle);
    EXPECT_TRUE(handle.Report().sent);
  }
  ASSERT_TRUE(WaitForTalk(camera, [](const camsim::TalkStats& t) { return t.ended; }));
  EXPECT_EQ(camera.stats().talk.parts, produced);
  EXPECT_EQ(camera.stats().talk.layout_errors, 0);

  // Past the end of its file the disk microphone records silence.
  std::vector<Samples> buffers;
  for (int n = 0; n < produced; ++n) buffers.push_back(n < 12 ? TestBuffer(n) : Samples(kCaptureBufferSamples, 0));
  Samples expected;
  G726State decoder;
  g726_init_state(decoder);
  for (const std::string& part : ExpectedParts(buffers)) {
    int16_t samples[kTransmitPartSamples];
    g726_decode_block(samples, reinterpret_cast<const uint8_t*>(part.data()) + kTransmitPartHeader.size(),
                      kTransmitPartCodes, decoder);
    expected.insert(expected.end(), samples, samples + kTransmitPartSamples);
  }
  Samples heard;
  std::string error;
  ASSERT_TRUE(ReadWavMono16(out, 8000, heard, error)) << error;
  EXPECT_EQ(heard, expected);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace vantorel
