// The editor delegate: the side of the plug-in that an editor talks to. It owns the parameter
// list and the editor's size record, and carries values between the parameters, the editor's
// controls and the host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IPlugParameter.h"
#include "IPlugQueue.h"
#include "IPlugStructs.h"

namespace iplug {

class IEditorDelegate {
 public:
  explicit IEditorDelegate(int nParams);
  virtual ~IEditorDelegate();

  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  // Parameters. GetParam gives null outside 0..NParams()-1.
  int NParams() const { return static_cast<int>(mParams.size()); }
  IParam* GetParam(int paramIdx) { return paramIdx >= 0 && paramIdx < NParams() ? mParams[paramIdx].get() : nullptr; }
  const IParam* GetParam(int paramIdx) const { return paramIdx >= 0 && paramIdx < NParams() ? mParams[paramIdx].get() : nullptr; }

  // ---- Editor window, implemented by the graphics delegate. ----
  // pParent is the host's view container (AAX_IViewContainer*).
  // UI thread; allocates, takes the editor's lock.
  virtual void* OpenWindow(void* pParent) { (void)pParent; return nullptr; }
  // UI thread; takes the editor's lock, joins a display-tick thread.
  virtual void CloseWindow() {}
  // Any thread; never blocks, allocates nothing.
  virtual bool HasUI() const { return false; }
  // The open editor's driving interface (AAX_IEditorDriver*, see AAX_EditorDriver.h) for a host
  // that feeds input and display ticks itself; null while no editor is open.
  // UI thread; takes the editor's lock, allocates nothing.
  virtual void* GetEditorDriver() { return nullptr; }
  // Every parameter's normalised value to the controls bound to it.
  // UI or restoring thread, never the audio thread; takes the editor's lock.
  virtual void OnUIOpen();
  // UI thread, under the editor's lock, before the graphics object goes.
  virtual void OnUIClose() {}
  // The restoring thread, never the audio thread; takes the editor's lock.
  virtual void OnRestoreState() { OnUIOpen(); }

  // ---- From the delegate to the editor's controls. ----
  // UI or restoring thread, never the audio thread; takes the editor's lock.
  virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
    (void)paramIdx; (void)value; (void)normalized;
  }
  // A value the host stored, queued for the editor: any thread, never blocks, allocates nothing.
  void SendParameterValueFromAPI(int paramIdx) { mParamChangesFromAPI.Push(paramIdx); }
  // UI thread, at the display tick: every parameter queued since the last tick goes, with the
  // value it holds now, to the controls bound to it (SendParameterValueFromDelegate).
  void DeliverParameterValuesFromAPI();

  // ---- From the editor's controls to the delegate and the host. ----
  // Implemented by the API base: gesture begin / end towards the host, and the edit itself
  // (store the value, tell the host, run the handler with source "UI").
  // UI thread, under the editor's lock; may block and allocate.
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
  // UI thread, under the editor's lock; may block and allocate.
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
  // UI thread, under the editor's lock; may block and allocate.
  virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
  // The host's chance to take a press on a parameter's control first; true means it took it.
  // UI thread, under the editor's lock; may block and allocate.
  virtual bool HostTakesMouseDown(int paramIdx, uint32_t modifiers) { (void)paramIdx; (void)modifiers; return false; }
  // The editor's view changed size (pixels): the host is told.
  // UI or restoring thread, under the editor's lock; may block and allocate.
  virtual void EditorResizeFromUI(int viewWidth, int viewHeight) { (void)viewWidth; (void)viewHeight; }

  // ---- Editor size and the state remembered while no editor is open. ----
  void SetEditorSize(int width, int height) { mEditorWidth = width; mEditorHeight = height; }
  void SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi);
  // Clamps a width and height into the configured bounds.
  void ConstrainEditorResize(int& width, int& height) const;
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  int GetMinWidth() const { return mMinWidth; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxHeight() const { return mMaxHeight; }

  // The editor part of the state chunk: width, height (int32) and scale (float).
  // The base writes and reads the remembered values; the graphics delegate uses the open editor.
  // A host thread other than the audio thread; allocates, may take the editor's lock.
  virtual bool SerializeEditorState(IByteChunk& chunk) const;
  // The restoring thread, never the audio thread; may take the editor's lock and resize the editor.
  virtual int UnserializeEditorState(const IByteChunk& chunk, int startPos);

  // Remembered between editor openings: what the editor had when it closed, or what the last
  // restore read. 0, 0, 0 until either happens.
  int mRememberedWidth = 0;
  int mRememberedHeight = 0;
  float mRememberedScale = 0.f;

 protected:
  std::vector<std::unique_ptr<IParam>> mParams;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
  int mMinWidth = 0, mMaxWidth = 0, mMinHeight = 0, mMaxHeight = 0;

 private:
  ParamChangeQueue mParamChangesFromAPI;
};

}  // namespace iplug
