// The editor's two entry points, installed by Veska's constructor into the editor delegate.
#pragma once

namespace iplug {
namespace igraphics {
class IGraphics;
}
}  // namespace iplug

class Veska;

// A new graphics object for the plug-in as editor delegate.
iplug::igraphics::IGraphics* MakeEditorGraphics(Veska& plug);
// Loads the artwork and attaches the controls to a new graphics object.
void LayoutEditor(iplug::igraphics::IGraphics* pGraphics);
