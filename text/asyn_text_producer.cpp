/*
 * A single worker loads text images and builds their shadows, while the post box brings each
 * finished task back for its callback. One list holds the taken tasks first and the queued ones
 * after them, with NextIndex_ as the border: at 2 of 5, entries 0 and 1 are taken and 2 to 4 wait.
 * Execute moves the border up and Deliver moves it back down. The monitor's lock guards list,
 * border and task states, but is not held while a task is rendered or its callback runs.
 */
#include "text/asyn_text_producer.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "text/text_bitmap_store.h"

namespace text {

namespace {

TShadowHooks& Hooks() {
  static TShadowHooks* hooks = new TShadowHooks;  // kept to the end: workers may outlive statics
  return *hooks;
}

TImageTask* TaskAt(core::TList* List, int32_t Index) {
  // AddTask stores items as TRefObject pointers, so they are read back through that same type
  // before the cast down.
  return static_cast<TImageTask*>(static_cast<core::TRefObject*>(List->GetItem(Index)));
}

// The index of the first task of Owner at or after From, or -1.
int32_t FindOwner(core::TList* List, int32_t From, int32_t To, const core::UString& Owner) {
  for (int32_t i = From; i < To; ++i)
    if (TaskAt(List, i)->OwnerId == Owner) return i;
  return -1;
}

}  // namespace

void TShadowParams::SetMode(int32_t Value) {
  if (Value != Mode) Mode = Value, Changed = true;
}
void TShadowParams::SetRect(const core::TRect& Value) {
  if (!(Value == Rect)) Rect = Value, Changed = true;
}
void TShadowParams::SetOffset(core::TFloatPoint Value) {
  if (Value.X != Offset.X || Value.Y != Offset.Y) Offset = Value, Changed = true;
}
void TShadowParams::SetAlpha(uint8_t Value) {
  if (Value != Alpha) Alpha = Value, Changed = true;
}

XYL_DECLARE_HOOK(g_ShadowHooksHook, "text::SetShadowHooks");
void SetShadowHooks(const TShadowHooks& NewHooks) {
  // Only a set that can make shadows without an image marks the hook installed. The whole set is
  // replaced either way, so a hook left out becomes empty.
  if (NewHooks.CreateShadowImage) g_ShadowHooksHook.MarkInstalled();
  Hooks() = NewHooks;
}
const TShadowHooks& ShadowHooks() { return Hooks(); }

TAsynTextProducer::TAsynTextProducer(TFileAccessor* Accessor, core::TAppPostman* Postman)
    : Tasks_(core::Create<core::TList>()), Accessor_(Accessor) {
  // The box must exist before the thread starts, because Execute posts to it without a check.
  PostBox_ = core::NewPostBox(Postman ? Postman : core::Postman(),
                              core::TAppPostBox::THandler::Of<&TAsynTextProducer::Deliver>(this));
  // With no worker to serve them, Finished_ makes AddTask drop requests instead of piling them up.
  if (!StartThread(TWorkMethod::Of<&TAsynTextProducer::Execute>(this), false)) Finished_ = true;
}

void TAsynTextProducer::Dispose() {
  Stop();
  if (PostBox_) {
    PostBox_->Close();
    core::FreeAndNilObj(PostBox_);
  }
  if (Tasks_) Tasks_->FreeItems();
  core::FreeAndNilObj(Tasks_);
  Accessor_.Reset();
  TActiveMonitor::Dispose();
}

void TAsynTextProducer::Terminate() {
  TActiveMonitor::Terminate();
  if (PostBox_) PostBox_->Close();
}

void TAsynTextProducer::AddTask(TImageTaskDone OnDone, const core::UString& OwnerId,
                                const core::UString& TextKey, const core::UString& ShadowKey,
                                bool ReleaseTextImage) {
  auto task = core::New<TImageTask>();
  task->OnDone = OnDone;
  task->OwnerId = OwnerId;
  task->TextKey = TextKey;
  task->ShadowKey = ShadowKey;
  task->ReleaseTextImage = ReleaseTextImage;
  core::TRef<TImageTask> replaced;
  {
    core::TMonitorLock lock(*this);
    if (Finished_) return;
    // The search starts at the border, so a task of this owner already taken stays listed and is
    // still delivered.
    const int32_t old = FindOwner(Tasks_, NextIndex_, Tasks_->Count(), OwnerId);
    if (old >= 0) {
      // Adopting takes over the list's reference. The old task is released only after the inner
      // scope has given up the lock.
      replaced = core::TRef<TImageTask>::Adopt(TaskAt(Tasks_, old));
      Tasks_->Delete(old);
    }
    Tasks_->Add(static_cast<core::TRefObject*>(task.Detach()));
  }
}

void TAsynTextProducer::CancelTasks(const core::UString& OwnerId) {
  // Declared before the lock, so it is destroyed after it: the task's release runs unlocked.
  core::TRef<TImageTask> removed;
  core::TMonitorLock lock(*this);
  if (Finished_ || Tasks_->Count() == 0) return;
  // Taken tasks are only marked, since Deliver still has to find them in the list.
  for (int32_t i = 0; i < NextIndex_; ++i)
    if (TaskAt(Tasks_, i)->OwnerId == OwnerId) TaskAt(Tasks_, i)->State = TImageTask::tsCancelled;
  // One search is enough: AddTask keeps at most one queued task per owner.
  const int32_t queued = FindOwner(Tasks_, NextIndex_, Tasks_->Count(), OwnerId);
  if (queued >= 0) {
    removed = core::TRef<TImageTask>::Adopt(TaskAt(Tasks_, queued));
    Tasks_->Delete(queued);
  }
}

int32_t TAsynTextProducer::TaskCount() {
  core::TMonitorLock lock(*this);
  return Tasks_ ? Tasks_->Count() : 0;
}

void TAsynTextProducer::Stop() {
  {
    // The lock ends with this scope, before the wait: the worker needs it to store results and to
    // set Finished_, so waiting with it held would never end.
    core::TMonitorLock lock(*this);
    Terminate();
  }
  // The worker may be inside one rendering, on the accessor, the font cache
  // and the shadow hooks: it ends before anything it uses may go.
  WaitFor();
  core::TMonitorLock lock(*this);
  Finished_ = true;
  if (Tasks_) Tasks_->FreeItems();
  NextIndex_ = 0;
}

double TAsynTextProducer::ShadowBlur(raster::TImage* TextImage, TShadowParams& Params) {
  // For a text bitmap store the parsed parameters give way to the whole image, no offset and full
  // alpha.
  if (auto* store = dynamic_cast<TTextBitmapStore*>(TextImage->Store())) {
    Params.SetMode(0);
    Params.SetRect({0, 0, TextImage->Params().Size.Width, TextImage->Params().Size.Height});
    Params.SetOffset({0, 0});
    Params.SetAlpha(255);
    return store->GetLineHeight() / 400 * 1.1;
  }
  const double w = double(Params.Rect.Right) - Params.Rect.Left,
               h = double(Params.Rect.Bottom) - Params.Rect.Top;
  const double area = (2 * double(Params.Offset.X) + w) * (2 * double(Params.Offset.Y) + h);
  // A 300 by 100 rectangle with offset (50, 0) gives 400 * 100 = 40000, root 200, blur 0.5. A
  // zero, negative or non-finite area gives 0.
  return area > 0 && std::isfinite(area) ? std::sqrt(area) / 400 : 0;
}

void TAsynTextProducer::RunTask(TImageTask* Task) {
  const TShadowHooks& hooks = Hooks();
  TShadowParams params;
  params.Key = Task->ShadowKey;
  if (hooks.ParseShadowKey) hooks.ParseShadowKey(Task->ShadowKey, params);
  core::TRef<raster::TImage> image;
  double blur = 0;
  if (!Task->TextKey.empty() && Accessor_) {
    image = Accessor_->LoadImage(Task->TextKey);
    if (image) blur = ShadowBlur(image.Get(), params);
  }
  core::TRef<core::TRefObject> shadow;
  // A text image that failed to load is treated like an empty TextKey: the shadow comes from the
  // parameters alone.
  if (image && hooks.CreateShadowFromImage)
    shadow = hooks.CreateShadowFromImage(image.Get(), image->Params().Name, params, blur, Accessor_.Get());
  else if (!image && hooks.CreateShadowImage)
    shadow = hooks.CreateShadowImage(params, Accessor_.Get());
  // Dropped only now, because the shadow is made from it.
  if (Task->ReleaseTextImage) image.Reset();
  core::TMonitorLock lock(*this);
  Task->TextImage = std::move(image);
  Task->Shadow = std::move(shadow);
}

void TAsynTextProducer::Execute() {
  for (;;) {
    core::TRef<TImageTask> task;
    {
      core::TMonitorLock lock(*this);
      while (!StopRequested() && NextIndex_ == Tasks_->Count()) YieldLock();
      if (StopRequested()) break;
      // A second reference beside the list's: this one travels with the post, the list's is taken
      // back in Deliver.
      task = core::TRef<TImageTask>(TaskAt(Tasks_, NextIndex_));
      ++NextIndex_;
      XYL_ASSERT(task->State == TImageTask::tsQueued, "Text/Shadow task taken twice");
      task->State = TImageTask::tsTaken;
    }
    RunTask(task.Get());
    PostBox_->Post(0, task.Detach());  // the box owns the reference from here on
  }
  core::TMonitorLock lock(*this);
  Finished_ = true;
}

void TAsynTextProducer::Deliver(int32_t, core::TRefObject* Data) {
  auto* task = dynamic_cast<TImageTask*>(Data);
  if (!task) return;
  core::TRef<TImageTask> listed;
  bool delivered = false;
  {
    core::TMonitorLock lock(*this);
    int32_t index = -1;
    for (int32_t i = 0; i < NextIndex_ && index < 0; ++i)
      if (TaskAt(Tasks_, i) == task) index = i;
    XYL_ASSERT(index >= 0, "Text/Shadow task not found in TaskList");
    delivered = task->State != TImageTask::tsCancelled;
    listed = core::TRef<TImageTask>::Adopt(task);  // the list's reference
    Tasks_->Delete(index);
    // Deleting a taken entry shifts the queued ones down, so the border follows: from 2 of 5 to 1
    // of 4.
    --NextIndex_;
  }
  if (!delivered || !task->OnDone) return;
  core::TRef<raster::TImage> image = std::move(task->TextImage);
  core::TRef<core::TRefObject> shadow = std::move(task->Shadow);
  // Read in a statement of its own, since argument evaluation order would not guarantee it happens
  // before the image is moved. The name is empty when the image was released or never loaded.
  const core::UString name = image ? image->Params().Name : core::UString();
  task->OnDone(name, std::move(image), std::move(shadow));
}

}  // namespace text
