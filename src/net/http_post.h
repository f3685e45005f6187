#pragma once
// An HTTP POST on libcurl whose body the caller pushes piece by piece, for an upload that
// lasts as long as the caller has something to say (the talk to the camera).
//
// The request goes to the scheme, host, port and path of the URL only (request_url.h): the
// query is never sent, and neither are a user name and password in the URL unless the camera
// asks for them. On the wire:
//
//   POST <path> HTTP/1.1
//   Host: <host[:port]>
//   User-Agent: <user agent>
//   Accept: */*
//   Content-Length: <announced length>
//   <empty line>, then the pieces as written
//
// No chunked encoding, no "Expect: 100-continue", no Content-Type, no proxy (whatever the
// proxy environment variables say), no redirects, http:// and https:// only; the connection
// must be made within 5 s. The transfer moves only inside Send(), Write() and End(), on the
// calling thread.
//
// Sign-in: with a URL that carries credentials (http://user:password@host/...,
// percent-decoded) Send() first sends a bodiless GET of the same URL; the camera's challenge
// to it (401, Basic or Digest) is answered as it asks, and the POST that follows carries
// the sign-in from its first byte. A web server that reads the whole body before it
// challenges (an endless talk never ends) thus never meets an unsigned talk. A refusal of
// that GET (401, 403 after signing in) ends the talk before it is sent. Should the POST be
// challenged all the same (a stale nonce), it goes once more on a new connection, signed
// in, and the body starts again from its first byte: the pieces written so far are sent
// again (up to 64 KiB of them). Send() waits up to 150 ms for an answer to the head alone
// (a challenge, or a refusal such as 413), so that no body goes into a refused request and
// usually nothing has to be sent twice. Restarts() counts restarts. A URL without credentials
// sends no GET and no Authorization: the request is exactly as above. Another thread ends
// any of this at any time through a CancelToken: whichever call is blocked then returns
// false within 100 ms.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/cancel_token.h"
#include "runtime/failure.h"

namespace vantorel {

class SignInMemory;

struct HttpPostLimits {
  long connect_timeout_ms = 5000;  // TCP (and TLS) connection set-up
  // A piece that the connection does not take within this long fails the request: a camera
  // that stops reading is noticed once the little that the connection buffers is full.
  long stall_ms = 3000;
};

class HttpPost {
 public:
  enum class State {
    kIdle,       // not set up, or Open() failed
    kReady,      // set up; Send() not yet called
    kSending,    // the request head is out; the body is being written
    kAnswered,   // the server has answered (ResponseCode()); nothing more is sent
    kFailed,     // the connection failed or broke; Error() says why
    kCancelled,  // ended by the token
  };

  // `cancel` may be null (the object then makes its own token).
  explicit HttpPost(std::shared_ptr<CancelToken> cancel = nullptr);
  ~HttpPost();
  HttpPost(const HttpPost&) = delete;
  HttpPost& operator=(const HttpPost&) = delete;

  // As HttpGet::RememberSignIns: no Basic to a camera that has taken Digest. Before Open().
  void RememberSignIns(SignInMemory* memory) { memory_ = memory; }

  // Sets the request up without touching the network. False (state kIdle, Error() set) for
  // a URL that is not http:// or https://, or when libcurl refuses a setting. Once per object.
  // `content_type`, when given, is sent as the request's Content-Type.
  bool Open(const std::string& url, const std::string& user_agent, int64_t content_length,
            const HttpPostLimits& limits = {}, const std::string& content_type = {});

  // Connects and sends the request head; returns when the server can take body bytes
  // (state kSending), or false when the connection fails, the server answers at once, or
  // the token is cancelled.
  bool Send();

  // Hands `size` bytes of the body to libcurl and returns true once libcurl has taken all
  // of them (they are then on their way; a later call or End() pushes out what the socket
  // did not take at once). Blocks while the server does not read, up to the stall limit:
  // then the request fails (kConnectionLost). Returns false at once when the request is not
  // sending any more (answered, failed, cancelled), and false when that happens while it
  // waits. More bytes than announced are refused.
  bool Write(const void* data, size_t size);

  // Stops writing and waits up to `limit` for the server's answer (a final status line
  // and its headers). True when it came; false on timeout, failure or cancel. The request
  // is abandoned when the object is destroyed.
  bool End(std::chrono::milliseconds limit);

  State state() const { return state_; }
  // One line for LogFailure when the state is kFailed or kCancelled (or Open() failed).
  const std::string& Error() const { return error_; }
  // The status code of the server's answer, 0 before there is one (a challenge answered by
  // signing in is not an answer).
  long ResponseCode() const;
  // How often the body was started again after a challenge (0 or 1).
  int Restarts() const;
  // Body bytes the announced length still allows.
  int64_t Room() const;
  // What the talk came to: kErrorStatus (with the status) for an answer that is no success
  // (a 401 that signing in did not cure...), the failure of the transfer, kStopped after a
  // cancel, kNone while it is still under way.
  Failure Outcome() const;

 private:
  struct Transfer;
  enum class Until { kHeadSent, kSignedIn, kPieceTaken, kAnswer };
  bool Drive(Until goal, std::chrono::steady_clock::time_point deadline);
  bool SignIn();
  void TakeResult();
  void Finish(State state, std::string error, FailureReason reason = FailureReason::kNone);

  const std::shared_ptr<CancelToken> cancel_;
  std::unique_ptr<Transfer> transfer_;
  std::chrono::milliseconds stall_{0};
  long connect_ms_ = 0;
  long sign_in_status_ = 0;  // the sign-in's refusal (401, 403), when it was refused
  bool signed_in_ = false;   // the GET was challenged: the POST carries the sign-in
  SignInMemory* memory_ = nullptr;
  std::string camera_;         // CameraKey of the URL, when it carries credentials
  bool digest_only_ = false;   // Basic is refused to this camera
  bool unsafe_ = false;        // the sign-in was refused for asking Basic after Digest
  State state_ = State::kIdle;
  std::string error_;
  FailureReason transport_ = FailureReason::kNone;  // why the transfer failed
};

}  // namespace vantorel
