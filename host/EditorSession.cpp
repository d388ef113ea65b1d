/*
 * Drives a plug-in editor through the AAX editor driver while an audio thread feeds the same
 * instance. AudioThread loops the input through Render in fixed blocks, either at wall-clock pace
 * or up to a frame target that the session raises; the two threads share only relaxed atomics.
 * CheckEditorEvents replays the open/closed state over the parsed events, so that mistakes in
 * their order fail before the editor opens. EditorSession opens the editor by attaching its view
 * container and querying the driver, then runs each event against it. It advances a millisecond
 * clock that paces both audio and display ticks, and stages PNG frames as AtomicFiles that
 * CommitPictures puts into place together.
 */
#include "EditorSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <set>

#include "FileUtil.h"
#include "IPlugThreads.h"
#include "PluginHost.h"

namespace veska {

// ---------------------------------------------------------------------------------------------
// AudioThread

AudioThread::AudioThread(AAX_IACFEffectParameters* fx, const AudioBuffer& audio, int blockFrames)
    : mFx(fx), mAudio(audio), mBlockFrames(std::max(1, blockFrames)) {
  // At least one channel, so that Render always gets a buffer, even for audio with none; the
  // pointer tables are taken once the inner vectors are sized, and nothing resizes them later.
  const int nCh = std::max(1, audio.NumChannels());
  mIn.assign(nCh, std::vector<float>(mBlockFrames, 0.f));
  mOut.assign(nCh, std::vector<float>(mBlockFrames, 0.f));
  for (auto& c : mIn) mInPtrs.push_back(c.data());
  for (auto& c : mOut) mOutPtrs.push_back(c.data());
}

// Joins the thread before the buffers it reads go away.
AudioThread::~AudioThread() { Stop(); }

void AudioThread::Start(bool realTime) {
  // A second Start while the thread runs changes nothing, not even the real-time choice; mStop is
  // reset before the thread begins, so an earlier Stop does not end the new loop.
  if (mThread.joinable()) return;
  mRealTime = realTime;
  mStop.store(false, std::memory_order_relaxed);
  mThread = iplug::StartThread([this] { Loop(); });
}

void AudioThread::Stop() {
  mStop.store(true, std::memory_order_relaxed);
  if (mThread.joinable()) mThread.join();
}

// The target only grows. The wait ends once enough frames exist, once a render has failed, or when
// no thread is running, so it cannot spin forever before Start. Because whole blocks are rendered,
// mRendered may pass frame by up to one block less one frame.
void AudioThread::RenderUntil(int64_t frame) {
  if (frame > mTarget.load(std::memory_order_relaxed)) mTarget.store(frame, std::memory_order_relaxed);
  while (mRendered.load(std::memory_order_relaxed) < frame && mResult.load(std::memory_order_relaxed) == AAX_SUCCESS &&
         mThread.joinable())
    std::this_thread::yield();
}

void AudioThread::RenderBlock() {
  const int64_t total = mAudio.NumFrames();
  for (size_t c = 0; c < mIn.size(); ++c) {
    for (int i = 0; i < mBlockFrames; ++i) {
      // The audio loops, so that the needle keeps moving however long the editor stays open.
      const int64_t pos = total > 0 ? (mReadPos + i) % total : 0;
      // Channels beyond the audio's own, and empty audio, render silence.
      mIn[c][i] = total > 0 && c < mAudio.channels.size() ? mAudio.channels[c][pos] : 0.f;
    }
  }
  // Wraps with the buffer: with 1000 frames and 512-frame blocks, a read starting at 768 takes
  // 768–999, then 0–279, and leaves mReadPos at 280.
  mReadPos = total > 0 ? (mReadPos + mBlockFrames) % total : 0;

  AAX_SRenderBuffers buffers;
  buffers.inputs = mInPtrs.data();
  buffers.outputs = mOutPtrs.data();
  buffers.numFrames = mBlockFrames;
  AAX_Result r = mFx->Render(&buffers);
  if (r != AAX_SUCCESS) mResult.store(r, std::memory_order_relaxed);
  // Only this thread writes these counters, so a plain load and store is enough while other
  // threads only read them.
  mRendered.store(mRendered.load(std::memory_order_relaxed) + mBlockFrames, std::memory_order_relaxed);
  mBlocks.store(mBlocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void AudioThread::Loop() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // Ends on Stop, or on the failing result that RenderBlock stored.
  while (!mStop.load(std::memory_order_relaxed) && mResult.load(std::memory_order_relaxed) == AAX_SUCCESS) {
    int64_t due;
    if (mRealTime) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      // Frames due by the wall clock: 0.25 s at 48000 Hz makes 12000 frames due, and blocks render
      // back to back until mRendered reaches that.
      due = (int64_t)(seconds * mAudio.sampleRate);
    } else {
      due = mTarget.load(std::memory_order_relaxed);
    }
    if (mRendered.load(std::memory_order_relaxed) < due) {
      RenderBlock();
    } else if (mRealTime) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The events' order

void CheckEditorEvents(const std::vector<EditorEvent>& events, const std::string& fileName, const std::string& finalPng) {
  using K = EditorEvent::Kind;
  // The editor counts as open when the events begin.
  bool open = true;
  std::set<std::string> pictures;
  // The final picture takes one of the kMaxPictureFiles places from the start.
  if (!finalPng.empty()) pictures.insert(finalPng);
  for (const EditorEvent& e : events) {
    const std::string where = fileName + ":" + std::to_string(e.line) + ": ";
    // Tick and wait are allowed with the editor closed; every other kind needs it open, and a
    // close then marks it closed.
    if (e.kind == K::Open) {
      if (open) throw EditorSessionError(where + "the editor is already open");
      open = true;
    } else if (e.kind != K::Tick && e.kind != K::Wait && !open) {
      throw EditorSessionError(where + "no editor is open (use 'open')");
    }
    if (e.kind == K::Close) open = false;
    // Only a path not seen before counts: with --png set, 999 different png paths pass, and the
    // line naming the 1000th fails.
    if (e.kind == K::Png && pictures.insert(e.path).second && pictures.size() > size_t(kMaxPictureFiles))
      throw EditorSessionError(where + "png " + e.path + ": more than " + std::to_string(kMaxPictureFiles) +
                               " picture files in one run");
  }
}

// ---------------------------------------------------------------------------------------------
// EditorSession

EditorSession::EditorSession(AAX_IACFEffectGUI* gui, AAX_EViewContainerType face, AudioThread* audio, double sampleRate)
    : mGui(gui), mFace(face), mAudio(audio), mSampleRate(sampleRate), mContainer(face) {}

EditorSession::~EditorSession() {
  // Cleared first, so that closing from the destructor writes no picture.
  mFinalPng.clear();
  if (IsOpen()) Close();
}

void EditorSession::Open() {
  if (IsOpen()) return;
  // Attaching the container is what opens the editor; the driver is queried only afterwards.
  AAX_Result r = mGui->SetViewContainer(&mContainer);
  if (r != AAX_SUCCESS) throw EditorSessionError("the editor did not open (result " + ResultText(r) + ")");
  void* driver = nullptr;
  r = mGui->QueryInterface(IID_AAX_IEditorDriver, &driver);
  if (r != AAX_SUCCESS || !driver) {
    // Detaches again, so that a failed open leaves no editor attached while IsOpen stays false.
    mGui->SetViewContainer(nullptr);
    throw EditorSessionError("the open editor offers no driving interface (result " + std::to_string(r) + ")");
  }
  mDriver = static_cast<AAX_IEditorDriver*>(driver);
  mClosedByUser = false;
  // Display ticks are counted from this clock value; see Ticks.
  mOpenedAtMs = mClockMs;
}

void EditorSession::Close() {
  if (!IsOpen()) return;
  // Written while mDriver is still set, because WritePNG needs an open editor.
  if (!mFinalPng.empty()) WritePNG(mFinalPng);
  // Clearing the driver is what makes IsOpen false; the held button is dropped too, so the next
  // open starts with it released.
  mDriver = nullptr;
  mButtonHeld = false;
  mGui->SetViewContainer(nullptr);
}

void EditorSession::AdvanceMs(int64_t milliseconds) {
  if (mFace == AAX_eViewContainer_X11) {
    // Real time: the audio thread keeps its own pace, the window its own ticks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The do-while pumps at least once, even for zero milliseconds.
    do {
      if (IsOpen()) {
        AAX_CBoolean closed = 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        // Each pump waits for the time left, clamped to 1–50 ms, so a closed window is noticed
        // within about 50 ms.
        mDriver->PumpEvents((int32_t)std::clamp<int64_t>(left, 1, 50), &closed);
        if (closed) {
          // Close writes the final picture first; mClosedByUser then makes Run stop taking events.
          Close();
          mClosedByUser = true;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(milliseconds, 10)));
      }
    } while (std::chrono::steady_clock::now() < until);
    // The clock moves by the amount asked for, not by the time measured.
    mClockMs += milliseconds;
    return;
  }
  // Offscreen: one millisecond at a time, audio first, so that each display tick sees the
  // meter of the audio rendered up to its moment.
  for (int64_t i = 0; i < milliseconds; ++i) {
    ++mClockMs;
    if (mAudio) {
      // Frames due by this millisecond, rounded up: at 44100 Hz, 1 ms needs 45 frames and 2 ms
      // needs 89 (from 88.2).
      mAudio->RenderUntil((int64_t)std::ceil(mClockMs * mSampleRate / 1000.0));
      if (mAudio->RenderResult() != AAX_SUCCESS)
        throw EditorSessionError("rendering failed (result " + std::to_string(mAudio->RenderResult()) + ")");
    }
    // With the editor closed, audio still advances; only the display clock stops.
    if (IsOpen()) mDriver->AdvanceClock(1);
  }
}

void EditorSession::Ticks(int64_t count) {
  // Tick n after the opening falls due at n * 1000 / 60 ms: advance to the whole millisecond at
  // or after the count-th tick from now.
  const int64_t since = mClockMs - mOpenedAtMs;
  // Example: 20 ms after opening, one tick has passed (1200/1000). "tick 2" targets tick 3, due at
  // 3059/60 = 50 ms, so the clock moves 30 ms. Straight after opening, one tick rounds 16.67 ms up
  // to 17.
  const int64_t done = since * 60 / 1000;
  const int64_t target = done + count;
  const int64_t due = (target * 1000 + 59) / 60;
  AdvanceMs(due - since);
}

// Returns once AdvanceMs has seen the window close and has run Close.
void EditorSession::PumpUntilClosed() {
  while (IsOpen()) AdvanceMs(50);
}

void EditorSession::WritePNG(const std::string& path) {
  if (!IsOpen()) throw EditorSessionError("no editor is open to write " + path + " from");
  int64_t size = 0;
  // The first call, with no buffer, learns the size and expects AAX_ERROR_BUFFER_TOO_SMALL; the
  // second call encodes into a buffer of that size.
  AAX_Result r = mDriver->EncodeFramePNG(nullptr, 0, &size);
  std::vector<uint8_t> png;
  if (r == AAX_ERROR_BUFFER_TOO_SMALL && size > 0) {
    png.resize(static_cast<size_t>(size));
    r = mDriver->EncodeFramePNG(png.data(), size, &size);
  }
  if (r != AAX_SUCCESS) throw EditorSessionError("cannot write " + path + " (result " + std::to_string(r) + ")");
  // An earlier staged picture for the same path is dropped, and its AtomicFile removes its
  // temporary file, so only the latest picture for that path is committed.
  mPictures.erase(std::remove_if(mPictures.begin(), mPictures.end(), [&](const auto& f) { return f->Path() == path; }),
                  mPictures.end());
  auto file = std::make_unique<AtomicFile>(path);
  file->Write(png.data(), png.size());
  // Finished before it is kept, so that the file is complete by the time CommitPictures runs.
  file->Finish();
  mPictures.push_back(std::move(file));
}

void EditorSession::CommitPictures() {
  std::vector<AtomicFile*> files;
  for (const auto& f : mPictures) files.push_back(f.get());
  // CommitTogether places them in the order they were written.
  CommitTogether(files);
}

void EditorSession::RequireOpen(const EditorEvent* e) const {
  if (IsOpen()) return;
  // Without an event there is no location prefix.
  std::string where = e ? mFile + ":" + std::to_string(e->line) + ": " : "";
  throw EditorSessionError(where + (mClosedByUser ? "the window was closed" : "no editor is open (use 'open')"));
}

void EditorSession::Run(const std::vector<EditorEvent>& events, const std::string& fileName) {
  mFile = fileName;
  for (const EditorEvent& e : events) {
    // A window the user closed ends the run quietly; the remaining events are skipped.
    if (mClosedByUser) break;
    // Session errors already carry their location. Other errors get the file and line added, and
    // running out of memory gets a fixed message.
    try {
      Run(e);
    } catch (const EditorSessionError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw EditorSessionError(mFile + ":" + std::to_string(e.line) + ": cannot allocate memory for this event");
    } catch (const std::exception& ex) {
      throw EditorSessionError(mFile + ":" + std::to_string(e.line) + ": " + ex.what());
    }
  }
}

void EditorSession::Run(const EditorEvent& e) {
  using K = EditorEvent::Kind;
  switch (e.kind) {
    case K::Down:
      RequireOpen(&e);
      mDriver->MouseDown(e.x, e.y, e.modifiers);
      mButtonHeld = true;
      break;
    case K::Up:
      RequireOpen(&e);
      mDriver->MouseUp(e.x, e.y, e.modifiers);
      mButtonHeld = false;
      break;
    case K::Move:
      RequireOpen(&e);
      // A move while the button is held is sent as a drag.
      if (mButtonHeld) mDriver->MouseDrag(e.x, e.y, e.modifiers);
      else mDriver->MouseMove(e.x, e.y, e.modifiers);
      break;
    case K::Drag: {
      RequireOpen(&e);
      // After a 'down' the drag goes on under the held button and leaves it held; otherwise it
      // is a whole gesture: press, moves, release.
      const bool whole = !mButtonHeld;
      if (whole) mDriver->MouseDown(e.x, e.y, e.modifiers);
      for (int i = 1; i <= e.steps; ++i) {
        // t runs from 1/steps to 1, so the last move lands on X2 Y2: 4 steps from x 0 to x 100
        // give 25, 50, 75 and 100.
        const float t = float(i) / float(e.steps);
        mDriver->MouseDrag(e.x + (e.x2 - e.x) * t, e.y + (e.y2 - e.y) * t, e.modifiers);
      }
      if (whole) mDriver->MouseUp(e.x2, e.y2, e.modifiers);
      break;
    }
    case K::Wheel:
      RequireOpen(&e);
      mDriver->MouseWheel(e.x, e.y, e.notches, e.modifiers);
      break;
    case K::DoubleClick:
      RequireOpen(&e);
      // A double click is sent as down, up, double-click, up, always without modifiers, and leaves
      // the button released.
      mDriver->MouseDown(e.x, e.y, 0);
      mDriver->MouseUp(e.x, e.y, 0);
      mDriver->MouseDoubleClick(e.x, e.y, 0);
      mDriver->MouseUp(e.x, e.y, 0);
      mButtonHeld = false;
      break;
    case K::Tick:
      Ticks(e.count);
      break;
    case K::Wait:
      AdvanceMs(e.milliseconds);
      break;
    case K::Png:
      RequireOpen(&e);
      // WritePNG's own messages carry no location, so it is added here.
      try {
        WritePNG(e.path);
      } catch (const EditorSessionError& ex) {
        throw EditorSessionError(mFile + ":" + std::to_string(e.line) + ": " + ex.what());
      }
      break;
    case K::Close:
      RequireOpen(&e);
      Close();
      break;
    case K::Open:
      // Checked here because Open() returns silently when the editor is already open.
      if (IsOpen()) throw EditorSessionError(mFile + ":" + std::to_string(e.line) + ": the editor is already open");
      Open();
      break;
  }
}

}  // namespace veska
