// The editor delegate of the graphics layer: makes, lays out, opens and closes the graphics object.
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

  // Installed by the plug-in's constructor; called whenever the editor opens without a
  // graphics object, and once for every new graphics object.
  MakeGraphicsFunc mMakeGraphicsFunc = nullptr;
  LayoutFunc mLayoutFunc = nullptr;

 protected:
  IGraphics* mGraphics = nullptr;
};

}  // namespace igraphics
}  // namespace iplug
