#include "publish/video_export/audio_server.h"

#include <algorithm>
#include <exception>

#include "core/application.h"
#include "core/log.h"
#include "core/utf8.h"
#include "os/folder_operations.h"
#include "project/open_project.h"
#include "project/path_fixups.h"
#include "project/path_macros.h"
#include "project/version_text.h"
#include "publish/audio/audio_source.h"
#include "publish/audio/project_audio_source.h"

namespace publish {

TAudioServer::TAudioServer() : ButtonsFolder(os::ExePath() + u"All/Buttons/") {
  PostBox_ =
      core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TAudioServer::HandlePost>(this));
}

bool TAudioServer::Fail(const UString& Why) {
  core::GetLog()->Add(Why);
  Error_ = Why;
  // The reader waits for the size: the closed channel tells it none comes.
  if (Channel_) Channel_->Close();
  return false;
}

bool TAudioServer::Setup(const UString& Spec, const UString& ProjectFile) {
  Channel_ = TSharedChannel::Open(Spec);
  if (!Channel_) return Fail(u"Audio server: no channel at " + Spec);
  // A missing file is the caller's mistake, not a reason to stop the process
  // with an assertion: the reader learns of it by the closed channel.
  if (!os::FileExists(ProjectFile)) return Fail(u"Audio server: project not found: " + ProjectFile);
  project::TOpenProjectFlags flags;
  try {
    Project_ = project::OpenProjectFile(ProjectFile, ButtonsFolder, project::kProgramVersionText, false, flags,
                                        false);
  } catch (const std::exception& e) {
    Project_ = nullptr;
    return Fail(u"Audio server: project not opened: " + core::UTF8ToUTF16(e.what()));
  }
  if (!Project_) return Fail(u"Audio server: " + project::ProjectNotOpenedText(flags.Refused, ProjectFile));
  project::FixMovedFilePaths(Project_.Get(), ProjectFile);
  // The music may live in the project's resources or the user's library.
  project::InstallPathMacrosForDocument(Project_.Get(), ProjectFile);
  // A project without sound has no source: the loop sends the size 0.
  Source_ = CreateProjectAudioSource(Project_.Get(), kAudioServerRate);
  MixSize_ = Source_ ? Source_->Size() : 0;
  return StartThread(TWorkMethod::Of<&TAudioServer::Execute>(this), false) ||
         Fail(u"Audio server: the worker could not be started");
}

void TAudioServer::Execute() {
  uint8_t buffer[kAudioServerPiece];
  int64_t sent = 0;
  TSharedChannel& channel = *Channel_;
  if (channel.WriteInteger(int32_t(uint32_t(uint64_t(MixSize_) & 0xFFFFFFFFu)))) {
    while (!StopRequested() && !channel.IsClosed() && sent < MixSize_) {
      const int32_t got = Source_->Read(buffer, kAudioServerPiece);
      if (StopRequested() || channel.IsClosed()) break;
      // A source that ends early: the rest of the announced size is silence,
      // so the reader gets every byte it was promised.
      if (got < kAudioServerPiece) std::fill(buffer + std::max(got, 0), buffer + kAudioServerPiece, uint8_t(0));
      const int32_t n = int32_t(std::min<int64_t>(kAudioServerPiece, MixSize_ - sent));
      const int32_t w = channel.Write(buffer, kAudioServerPiece - 1, 0, n);
      sent += w;
      Sent_ = sent;
      Pieces_.fetch_add(1);
      LastPiece_ = w;
      if (w < n) break;
    }
  }
  channel.Close();
  PostBox_->Post(0, nullptr);
}

void TAudioServer::HandlePost(int32_t, core::TRefObject*) {
  if (Completion) Completion(this);
}

void TAudioServer::Abandon() {
  if (Channel_) Channel_->Abandon();
}

void TAudioServer::Terminate() {
  TActiveMonitor::Terminate();
  Abandon();
}

void TAudioServer::ReleaseResources() {
  Project_ = nullptr;
  Source_ = nullptr;
  Channel_ = nullptr;
}

void TAudioServer::Dispose() {
  Terminate();
  WaitFor();
  ReleaseResources();
  if (PostBox_) {
    PostBox_->Close();
    core::FreeAndNilObj(PostBox_);
  }
  TActiveMonitor::Dispose();
}

core::TRef<gui::TFormServices> RunAudioServerMode(const UString& Text) {
  const size_t bar = Text.find(u'|');
  const UString spec = Text.substr(0, bar);
  const UString project = bar == UString::npos ? UString() : Text.substr(bar + 1);
  core::GetLog()->Add(u"CreateAudServer " + spec + u"|" + project);
  core::TRef<TAudioServer> server = core::New<TAudioServer>();
  if (!server->Setup(spec, project)) {
    if (core::TApplication* app = core::Application.load()) app->Terminate();
    return nullptr;
  }
  core::TRef<gui::TFormServices> form =
      CreateServerForm(server.Get(), [s = server.Get()] { s->ReleaseResources(); });
  // The form outlives the server's posts: its panel frees the server.
  server->Completion = [f = form.Get()](TAudioServer*) { EndServerForm(f); };
  return form;
}

}  // namespace publish
