// The audio server: mixes a project's soundtrack at 48000 Hz and streams the
// PCM through a shared channel to a reader in another process.
//
// Audio-server parameter string: "<capacity>:<block name>|<project file>".
// Stream: a 32-bit little-endian integer, the low 32 bits of the mix's size
// in bytes; then the mix (16-bit signed stereo, little-endian) in pieces of
// at most kAudioServerPiece bytes. A project without sound sends the size 0
// and closes.
//
// Every wait ends when the reader is gone: a reader that closes the channel
// or dies holding its lock ends the loop after the current piece, and one
// that dies elsewhere (the ring full, nobody to empty it) is reported by the
// owner through Abandon (the process mode watches the process that started
// it, which is the reader).
//
// Threads: the send loop on the server's worker; Stop and Abandon from any
// thread; the completion on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/app_postman.h"
#include "core/monitors.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "publish/encoder/shared_channel.h"
#include "publish/frame_server/server_panel.h"

namespace publish {

class TAudioSource;

using core::UString;

constexpr int32_t kAudioServerPiece = 4096;
constexpr int32_t kAudioServerRate = 48000;

class TAudioServer : public core::TActiveMonitor {
 public:
  using TCompletion = std::function<void(TAudioServer* Sender)>;

  TAudioServer();

  // Opens the channel of Spec and the project, makes the mix and starts the
  // send loop. False (logged, LastError) with nothing started when the
  // channel or the project cannot be had.
  bool Setup(const UString& Spec, const UString& ProjectFile);
  // Ends the loop within one piece: the reader is gone. Any thread.
  void Abandon();
  void Terminate() override;

  // Called on the GUI thread once the loop has ended.
  TCompletion Completion;
  UString ButtonsFolder;

  int64_t BytesSent() const { return Sent_.load(); }
  // The pieces the loop wrote after the size, and the size of the last.
  int32_t PiecesSent() const { return Pieces_.load(); }
  int32_t LastPiece() const { return LastPiece_.load(); }
  int64_t MixSize() const { return MixSize_; }
  const UString& LastError() const { return Error_; }

  // Frees the project, the mix and the channel. The worker must have ended
  // (Terminate, then WaitFor).
  void ReleaseResources();

 protected:
  void Dispose() override;

 private:
  void Execute();
  void HandlePost(int32_t Id, core::TRefObject* Data);
  bool Fail(const UString& Why);

  core::TRef<TSharedChannel> Channel_;
  core::TRef<TAudioSource> Source_;
  core::TRef<ini::TIniFile> Project_;
  core::TAppPostBox* PostBox_ = nullptr;  // owned
  int64_t MixSize_ = 0;
  std::atomic<int64_t> Sent_{0};
  std::atomic<int32_t> Pieces_{0}, LastPiece_{0};
  UString Error_;
};

// The "-audserver" process mode: a server over Text, held by the process's
// hidden server form (server_panel.h), whose completion ends that form with
// result 1 and so the application. Nil (the application terminated at once)
// when it could not start. The caller runs the message loop and then
// releases the form, which stops the server, waits for its worker and frees
// it (ServerOf<TAudioServer> reaches it until then).
core::TRef<gui::TFormServices> RunAudioServerMode(const UString& Text);

}  // namespace publish
