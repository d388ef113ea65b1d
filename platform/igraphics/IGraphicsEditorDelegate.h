// The editor delegate of the graphics layer: makes, lays out, opens and closes the graphics
// object, and carries parameter values to its controls.
#pragma once

#include <functional>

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

  IGraphics* GetUI() const { return mGraphics; }

  // Makes the graphics object when there is none, applies the remembered size and scale when
  // none of them is zero, opens the window, lays out and sends every value to the controls.
  // Returns the native window, or null when the editor could not open.
  void* OpenWindow(void* pParent) override;
  // Remembers size and scale, stops the ticks and deletes the graphics object.
  void CloseWindow() override;
  void* GetEditorDriver() override;

  // Every control bound to the parameter takes the (normalised) value.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;

  // With an editor open, its own size and scale are written, and a restored size applied to it.
  bool SerializeEditorState(IByteChunk& chunk) const override;
  int UnserializeEditorState(const IByteChunk& chunk, int startPos) override;

  virtual IGraphics* CreateGraphics();
  virtual void LayoutUI(IGraphics* pGraphics);

  // Installed by the plug-in's constructor; called whenever the editor opens without a
  // graphics object, and once for every new graphics object.
  MakeGraphicsFunc mMakeGraphicsFunc = nullptr;
  LayoutFunc mLayoutFunc = nullptr;

 protected:
  IGraphics* mGraphics = nullptr;
  void* mWindow = nullptr;  // the open editor's native window
};

}  // namespace igraphics
}  // namespace iplug
