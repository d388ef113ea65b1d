// Placeholder until the editor lands: no graphics object, nothing to lay out. The editor
// delegate copes with a null graphics object.
#include "VeskaEditor.h"

iplug::igraphics::IGraphics* MakeEditorGraphics(Veska& plug) {
  (void)plug;
  return nullptr;
}

void LayoutEditor(iplug::igraphics::IGraphics* pGraphics) { (void)pGraphics; }
