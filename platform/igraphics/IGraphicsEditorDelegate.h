// The editor delegate of the graphics layer: makes, lays out, opens and closes the graphics
// object, and carries parameter values to its controls.
#pragma once

#include <functional>
#include <mutex>

#include "AAX_EditorDriver.h"
#include "IPlugEditorDelegate.h"

namespace iplug {
namespace igraphics {

class IGraphics;

class IGEditorDelegate : public IEditorDelegate {
 public:
  using MakeGraphicsFunc = std::function<IGraphics*()>;
  using LayoutFunc = std::function<void(IGraphics*)>;

  explicit IGEditorDelegate(int nParams);
  ~IGEditorDelegate() override;

  IGraphics* GetUI() const {
    std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
    return mGraphics;
  }

  // The host reaches the editor from its UI thread (opening, closing, input and ticks through the
  // driver) and from the threads it saves, restores and updates parameters on (size, scale and
  // control values). All of them hold this lock while they touch the graphics object; the audio
  // thread never does.
  //
  // Makes the graphics object when there is none, applies the remembered size and scale when
  // none of them is zero, opens the window, lays out and sends every value to the controls.
  // Returns the native window, or null when the editor could not open.
  void* OpenWindow(void* pParent) override;
  // Remembers size and scale, stops the ticks and deletes the graphics object.
  void CloseWindow() override;
  // The open editor's driver, behind the lock; null while no editor is open.
  void* GetEditorDriver() override;

  // Every control bound to the parameter takes the (normalised) value.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;

  // With an editor open, its own size and scale are written, and a restored size applied to it.
  bool SerializeEditorState(IByteChunk& chunk) const override;
  int UnserializeEditorState(const IByteChunk& chunk, int startPos) override;

  // UI thread, under the editor's lock, while the editor opens; allocates.
  virtual IGraphics* CreateGraphics();
  // UI thread, under the editor's lock, while the editor opens; allocates.
  virtual void LayoutUI(IGraphics* pGraphics);

  // Installed by the plug-in's constructor; called whenever the editor opens without a
  // graphics object, and once for every new graphics object.
  MakeGraphicsFunc mMakeGraphicsFunc = nullptr;
  LayoutFunc mLayoutFunc = nullptr;

 protected:
  IGraphics* mGraphics = nullptr;
  void* mWindow = nullptr;  // the open editor's native window
  mutable std::recursive_mutex mEditorMutex;  // recursive: control actions come back to the delegate

 private:
  // Forwards to the graphics object's own driver while holding the editor lock.
  class LockedDriver final : public AAX_IEditorDriver {
   public:
    explicit LockedDriver(IGEditorDelegate& d) : mDelegate(d) {}
    int32_t GetFaceType() const override;
    AAX_Result MouseDown(float x, float y, uint32_t modifiers) override;
    AAX_Result MouseUp(float x, float y, uint32_t modifiers) override;
    AAX_Result MouseMove(float x, float y, uint32_t modifiers) override;
    AAX_Result MouseDrag(float x, float y, uint32_t modifiers) override;
    AAX_Result MouseWheel(float x, float y, float notches, uint32_t modifiers) override;
    AAX_Result MouseDoubleClick(float x, float y, uint32_t modifiers) override;
    AAX_Result AdvanceClock(int32_t milliseconds) override;
    AAX_Result EncodeFramePNG(void* buffer, int64_t capacity, int64_t* outSize) override;
    AAX_Result GetPixelSize(int32_t* outWidth, int32_t* outHeight) const override;
    AAX_Result PumpEvents(int32_t milliseconds, AAX_CBoolean* outClosed) override;
    uint64_t GetNativeWindow() const override;

   private:
    // The driver of the graphics object open now; call with the lock held.
    AAX_IEditorDriver* Current() const;
    IGEditorDelegate& mDelegate;
  };
  LockedDriver mLockedDriver{*this};
};

}  // namespace igraphics
}  // namespace iplug
