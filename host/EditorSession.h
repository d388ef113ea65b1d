// `veska editor`'s moving parts, reached only through the format's interfaces: the host's view
// container, the audio thread that renders while the editor is open, and the session that runs
// the events against the editor and keeps audio and display ticks in step.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AAX_EditorDriver.h"
#include "AAX_Interfaces.h"
#include "AudioFile.h"
#include "EditorEvents.h"

namespace veska {

class AtomicFile;

// The most picture files one run writes (png lines naming different files, and --png).
inline constexpr int kMaxPictureFiles = 1000;

// Refuses, before the editor opens, an events file whose lines would fail on the way: an event
// for the editor while it is closed, an 'open' while it is open, more picture files than
// kMaxPictureFiles. The message names the file and the line.
void CheckEditorEvents(const std::vector<EditorEvent>& events, const std::string& fileName, const std::string& finalPng);

// For `editor --window`, from before the editor opens until after it has closed: the X server
// going away ends the program at once, with exit status 2, one message, and every output's
// temporary file removed, so that earlier files stay as they were. Xlib writes to its socket
// without holding SIGPIPE back, and a write to a server that has gone would end the program
// before the I/O error is seen: the constructing thread holds SIGPIPE back meanwhile, and so do
// the threads it starts (the window's display timer among them).
class XServerLossExit {
 public:
  XServerLossExit();
  ~XServerLossExit();
  XServerLossExit(const XServerLossExit&) = delete;
  XServerLossExit& operator=(const XServerLossExit&) = delete;

 private:
  sigset_t mOldMask;
};

// The host's side of an editor window: offscreen, or an X11 top-level window.
class HostViewContainer : public AAX_IViewContainer {
 public:
  explicit HostViewContainer(AAX_EViewContainerType type) : mType(type) {}

  int32_t GetType() const override { return mType; }
  void* GetPtr() const override { return mType == AAX_eViewContainer_X11 ? const_cast<AAX_SX11Parent*>(&mX11) : nullptr; }
  AAX_Result SetViewSize(AAX_Point size) override {
    mViewSize = size;
    return AAX_SUCCESS;
  }
  // This host takes no press for itself: every press goes to the editor's control.
  AAX_Result HandleParameterMouseDown(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseDrag(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseUp(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }

  AAX_Point ViewSize() const { return mViewSize; }

 private:
  int32_t mType;
  AAX_SX11Parent mX11;
  AAX_Point mViewSize;
};

// Renders the audio through the instance in blocks on a thread of its own, looping it. In real
// time it keeps pace with the wall clock; otherwise it renders exactly as far as the session asks.
// The two threads share only relaxed counters: nothing else passes between them outside the
// plug-in, so a race inside the plug-in is not hidden by this host's own synchronisation.
class AudioThread {
 public:
  AudioThread(AAX_IACFEffectParameters* fx, const AudioBuffer& audio, int blockFrames);
  ~AudioThread();

  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  void Start(bool realTime);
  // Waits until at least `frame` frames have been rendered (not in real time).
  void RenderUntil(int64_t frame);
  void Stop();

  int64_t FramesRendered() const { return mRendered.load(std::memory_order_relaxed); }
  int32_t BlocksRendered() const { return mBlocks.load(std::memory_order_relaxed); }
  // The first failing render result, or AAX_SUCCESS.
  AAX_Result RenderResult() const { return mResult.load(std::memory_order_relaxed); }

 private:
  void Loop();
  void RenderBlock();

  AAX_IACFEffectParameters* mFx;
  const AudioBuffer& mAudio;
  int mBlockFrames;
  bool mRealTime = false;
  int64_t mReadPos = 0;
  std::vector<std::vector<float>> mIn, mOut;
  std::vector<const float*> mInPtrs;
  std::vector<float*> mOutPtrs;

  std::atomic<int64_t> mTarget{0};
  std::atomic<int64_t> mRendered{0};
  std::atomic<int32_t> mBlocks{0};
  std::atomic<bool> mStop{false};
  std::atomic<AAX_Result> mResult{AAX_SUCCESS};
  std::thread mThread;
};

// A failure while running the events: names the events file and line where there is one.
class EditorSessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens, drives and closes one instance's editor.
class EditorSession {
 public:
  EditorSession(AAX_IACFEffectGUI* gui, AAX_EViewContainerType face, AudioThread* audio, double sampleRate);
  ~EditorSession();  // closes without writing anything

  void Open();
  // Writes the final frame first when one was asked for, so that --png always gets the last
  // frame the editor showed, also when it is closed by an event or by its user.
  void Close();
  void SetFinalPNG(const std::string& path) { mFinalPng = path; }
  bool IsOpen() const { return mDriver != nullptr; }
  AAX_IEditorDriver* Driver() const { return mDriver; }

  // Runs the events in order; `fileName` is for messages.
  void Run(const std::vector<EditorEvent>& events, const std::string& fileName);
  // Moves audio and the display clock on together (offscreen), or pumps the window (real time).
  void AdvanceMs(int64_t milliseconds);
  // Display ticks at 60 a second: advances the clock by count / 60 seconds.
  void Ticks(int64_t count);
  // Window face: pumps events until the user closes the window.
  void PumpUntilClosed();
  bool WindowClosedByUser() const { return mClosedByUser; }
  // Encodes the frame shown into a temporary file beside path, which CommitPictures() puts into
  // place; a later picture for the same path replaces it.
  void WritePNG(const std::string& path);
  // Puts every picture into place together, in the order they were written, so that the last
  // picture for one file wins also under another name. Until then no earlier file is touched.
  void CommitPictures();

  int64_t ClockMs() const { return mClockMs; }

 private:
  void Run(const EditorEvent& e);
  void RequireOpen(const EditorEvent* e) const;

  AAX_IACFEffectGUI* mGui;
  AAX_EViewContainerType mFace;
  AudioThread* mAudio;
  double mSampleRate;
  HostViewContainer mContainer;
  AAX_IEditorDriver* mDriver = nullptr;
  int64_t mClockMs = 0;
  int64_t mOpenedAtMs = 0;  // display ticks are counted from the opening
  bool mButtonHeld = false;
  bool mClosedByUser = false;
  std::string mFile;
  std::string mFinalPng;
  std::vector<std::unique_ptr<AtomicFile>> mPictures;  // in the order of writing
};

}  // namespace veska
