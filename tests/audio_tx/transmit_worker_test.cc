// The transmit worker over real HTTP: against a bare socket that records the request byte
// for byte, against the simulated camera and its faults, and end to end from SDL's disk
// "microphone" to the WAV file the simulated camera writes.

#include "audio_tx/transmit_worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/audio_test_env.h"
#include "support/raw_loopback_server.h"
#include "camsim/server.h"
#include "files/wav_file.h"
#include "settings/camera_urls.h"
#include "station/station.h"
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

// Polls a condition on the simulated camera's talk statistics.
bool WaitForTalk(const camsim::Server& server, const std::function<bool(const camsim::TalkStats&)>& done) {
  const auto give_up = steady_clock::now() + seconds(30);
  while (!done(server.stats().talk)) {
    if (steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// The talk worker as the station runs it; the test stores the buffers the microphone would.
std::unique_ptr<Station> DesignStation() {
  auto station = std::make_unique<Station>();
  station->SetDialect(CameraDialect::kDesign);
  return station;
}

class TransmitWorkerTest : public testing::Test {
 protected:
  static std::string TransmitUrl(const camsim::Server& server) { return server.Url() + kTransmitPath; }

  void SetTransmitUrl(const std::string& url) { station_->settings().SetTransmitUrl(url); }
  void StartTalk(bool microphone = false, bool reconnect = false) {
    station_->StartTalk({.open_microphone = microphone, .reconnect = reconnect});
  }
  bool Ended(milliseconds limit = milliseconds(0)) {
    return station_->WaitStopped(StationWorker::kTalk, steady_clock::now() + limit);
  }
  // Stops the talk and waits for its end; false when it has not ended within 1000 ms.
  bool StopTalk() {
    const auto began = steady_clock::now();
    station_->StopTalk();
    return station_->WaitStopped(StationWorker::kTalk, began + milliseconds(1000) + milliseconds(300));
  }
  TransmitReport Report() const { return station_->LastTalkReport(); }
  CaptureRing& Ring() { return station_->ring(); }
  CaptureStatus GetCaptureStatus() { return Ring().Status(); }
  void StorePaced(const std::vector<Samples>& buffers) { vantorel::StorePaced(Ring(), buffers); }
  bool WaitForConsumed(int count) {
    return Ring().WaitFor([&](const CaptureStatus& s) { return s.consumed >= count; }, seconds(30)).consumed >= count;
  }

  // The raw servers below speak no param.cgi: the talk's dialect is the design's.
  std::unique_ptr<Station> station_ = DesignStation();
};

// What the camera receives: the request line with the path only, the fixed headers, the
// opening pieces and one part per buffer, nothing else: the URL's query stays home.
TEST_F(TransmitWorkerTest, TheCameraReceivesTheRequestByteForByte) {
  RawLoopbackServer camera;
  SetTransmitUrl("http://127.0.0.1:" + std::to_string(camera.port()) + "/axis-cgi/audio/transmit.cgi?camera=1");
  const auto buffers = Buffers(6);
  StartTalk();
  StorePaced(buffers);
  ASSERT_TRUE(WaitForConsumed(6));
  // The camera never answers: the talk still ends within its second.
  EXPECT_TRUE(StopTalk());
  ASSERT_TRUE(camera.WaitForClose(seconds(5)));

  const std::string expected = "POST /axis-cgi/audio/transmit.cgi HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" + std::to_string(camera.port()) + "\r\n"
                               "User-Agent: Halvicor Microphone Write.\r\n"
                               "Accept: */*\r\n"
                               "Content-Length: 2147483647\r\n"
                               "\r\n" + OpeningPieces() + Joined(ExpectedParts(buffers));
  EXPECT_EQ(camera.Received(), expected);
  const TransmitReport report = Report();
  EXPECT_TRUE(report.sent);
  EXPECT_EQ(report.parts, 6);
  EXPECT_FALSE(report.failure.failed());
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
  StartTalk();
  StorePaced(Buffers(4));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(Ended());
  EXPECT_EQ(GetCaptureStatus().consumed, 0);
  EXPECT_TRUE(StopTalk());
  EXPECT_FALSE(Report().sent);
}

// Failing writes (a refused connection; a camera that has dropped the connection) do not
// stop the worker: it takes every buffer, in turn, until the stop.
TEST_F(TransmitWorkerTest, ACameraThatIsGoneChangesNothingUntilTheStop) {
  std::string refused_url;
  {
    camsim::Server gone({});
    ASSERT_TRUE(gone.Start());
    refused_url = TransmitUrl(gone);
  }
  RawLoopbackServer dropping(RawLoopbackServer::Script::CloseAfter(1));
  for (const std::string& url : {refused_url, dropping.Url(kTransmitPath)}) {
    station_ = DesignStation();
    SetTransmitUrl(url);
    StartTalk();
    if (url != refused_url) {
      ASSERT_TRUE(dropping.WaitForClose(seconds(10)));  // gone before the first part
    }
    StorePaced(Buffers(12));
    ASSERT_TRUE(WaitForConsumed(12)) << url;
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(Ended()) << url;
    EXPECT_EQ(GetCaptureStatus().state, TransmitState::kCapturing);
    EXPECT_EQ(station_->Status(StationWorker::kTalk).state, WorkerState::kFailed) << url;
    EXPECT_TRUE(StopTalk());
    const TransmitReport report = Report();
    EXPECT_TRUE(report.failure.failed()) << url;
    EXPECT_FALSE(report.failure.detail.empty()) << url;
    if (url == refused_url) {
      EXPECT_FALSE(report.sent);
    }
  }
}

// A talk kept on (the window's, `talk --mic`) comes back after the camera drops it, each
// time in the whole layout; a refused sign-in ends it with its reason instead.
TEST_F(TransmitWorkerTest, AKeptTalkComesBackAfterADropButNotAfterARefusedSignIn) {
  camsim::Options dropping_options;
  dropping_options.talk.fault = camsim::TalkFault::kClose;  // 503 and a close after 3 parts
  dropping_options.talk.fault_after_parts = 3;
  camsim::Server dropping(dropping_options);
  ASSERT_TRUE(dropping.Start());
  camsim::Options protected_options;
  protected_options.sign_in.account = "ann:door";
  camsim::Server protected_camera(protected_options);
  ASSERT_TRUE(protected_camera.Start());

  SetTransmitUrl(TransmitUrl(dropping));
  StartTalk(/*microphone=*/false, /*reconnect=*/true);
  std::atomic<bool> talking{true};
  std::thread microphone([&] {
    for (int n = 0; talking.load(); ++n) {
      Ring().Store(TestBuffer(n));
      std::this_thread::sleep_for(std::chrono::microseconds(47750));
    }
  });
  // The drops come after about 0.35 s of talk, the pauses are 0.5 s and 1 s.
  const bool came_back = WaitForTalk(dropping, [](const camsim::TalkStats& t) { return t.talks >= 3 && t.parts >= 1; });
  const WorkerState state = station_->Status(StationWorker::kTalk).state;
  talking = false;
  microphone.join();
  EXPECT_TRUE(StopTalk());
  EXPECT_TRUE(came_back);
  EXPECT_NE(state, WorkerState::kIdle);
  EXPECT_EQ(dropping.stats().talk.layout_errors, 0);

  const std::string port = std::to_string(protected_camera.port());
  SetTransmitUrl("http://ann:window@127.0.0.1:" + port + std::string(kTransmitPath));
  StartTalk(/*microphone=*/false, /*reconnect=*/true);
  StorePaced(Buffers(6));
  ASSERT_TRUE(Ended(seconds(10))) << Report().failure.detail;
  EXPECT_EQ(station_->Status(StationWorker::kTalk).failure.reason, FailureReason::kSignInRefused);
  EXPECT_TRUE(StopTalk());
}

TEST_F(TransmitWorkerTest, AUrlThatIsNotHttpEndsTheWorkerAtOnce) {
  SetTransmitUrl("ftp://127.0.0.1/axis-cgi/audio/transmit.cgi");
  StartTalk();
  EXPECT_TRUE(Ended(seconds(10)));
  for (int i = 0; i < 5; ++i) Ring().Store(TestBuffer(i));
  EXPECT_EQ(GetCaptureStatus().consumed, 0);
  EXPECT_TRUE(StopTalk());
  EXPECT_EQ(Report().failure.reason, FailureReason::kCannotConnect);
  // It failed by itself before the stop: the reason stays on show.
  const WorkerStatus status = station_->Status(StationWorker::kTalk);
  EXPECT_EQ(status.state, WorkerState::kFailed);
  EXPECT_TRUE(status.failure.failed());
}

// Shutdown without a stop: the station's destruction ends the worker and its connection,
// however the camera behaves.
TEST_F(TransmitWorkerTest, TheWorkerNeverOutlivesItsStation) {
  RawLoopbackServer stuck(RawLoopbackServer::Script::StopReadingAfter(100));
  SetTransmitUrl(stuck.Url(kTransmitPath));
  StartTalk();
  ASSERT_TRUE(stuck.WaitForBytes(100, seconds(10)));
  StorePaced(Buffers(40));  // writes that the camera never takes
  const auto began = steady_clock::now();
  station_.reset();
  EXPECT_LT(steady_clock::now() - began, milliseconds(1000) + milliseconds(300));

  RawLoopbackServer silent;
  station_ = DesignStation();
  SetTransmitUrl(silent.Url(kTransmitPath));
  StartTalk();
  ASSERT_TRUE(silent.WaitForBytes(100, seconds(10)));
  station_.reset();
  // A worker left running would keep the connection open while it waits for buffers.
  EXPECT_TRUE(silent.WaitForClose(seconds(5)));
}

// SDL's disk driver plays the microphone with a known signal; the simulated camera decodes
// what arrives and writes it out. The file holds exactly the signal, fitted and coded, for
// the first talk and again for a second one on the same station (the microphone opens
// afresh, and nothing of the first talk may be sent again).
TEST_F(TransmitWorkerTest, EndToEndTheMicrophonesSoundReachesTheCamerasFileTalkAfterTalk) {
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
  // Sample for sample: without the echo canceller, which delays and reshapes the sound.
  station_->SetEchoCancel(false);
  for (int talk = 1; talk <= 2; ++talk) {
    SCOPED_TRACE("talk " + std::to_string(talk));
    StartTalk(/*microphone=*/true);
    ASSERT_TRUE(WaitForTalk(camera, [talk](const camsim::TalkStats& t) { return t.talks == talk; }));
    ASSERT_TRUE(WaitForConsumed(10));
    EXPECT_TRUE(StopTalk());
    const int produced = GetCaptureStatus().consumed;
    ASSERT_GE(produced, 10);
    EXPECT_TRUE(Report().Succeeded()) << Report().failure.detail;
    ASSERT_TRUE(WaitForTalk(camera, [](const camsim::TalkStats& t) { return t.ended; }));
    EXPECT_EQ(camera.stats().talk.parts, produced);
    EXPECT_EQ(camera.stats().talk.layout_errors, 0);

    // Past the end of its file the disk microphone records silence.
    std::vector<Samples> buffers;
    for (int n = 0; n < produced; ++n) buffers.push_back(n < 12 ? TestBuffer(n) : Samples(kCaptureBufferSamples, 0));
    Samples expected;
    G726State decoder;
    G726InitState(decoder);
    for (const std::string& part : ExpectedParts(buffers)) {
      int16_t samples[kTransmitPartSamples];
      G726DecodeBlock(samples, reinterpret_cast<const uint8_t*>(part.data()) + kTransmitPartHeader.size(),
                      kTransmitPartCodes, decoder);
      expected.insert(expected.end(), samples, samples + kTransmitPartSamples);
    }
    Samples heard;
    std::string error;
    ASSERT_TRUE(ReadWavMono16(out, 8000, heard, error)) << error;
    EXPECT_EQ(heard, expected);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace vantorel
