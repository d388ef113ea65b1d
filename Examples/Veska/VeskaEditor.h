// Veska's editor: the graphics object it opens in, its layout, the needle meter's feed, the
// power button's hiding of the side-chain button, and the value bubbles of its controls.
#pragma once

#include "EditorGeometry.h"
#include "IControls.h"

class Veska;

// The plug-in's own copies of the graphics layer's defaults, so that the editor's look does not
// change if the layer's defaults ever do.
extern const iplug::igraphics::IColor COLOR_TRANSLUCENT;
extern const iplug::igraphics::IColor COLOR_BLACK;
extern const iplug::igraphics::IText DEFAULT_TEXT;

// The library's own module handle, stored when the library is loaded: the graphics object looks
// up the embedded images and font in this module, not in the host program.
extern void* gHINSTANCE;

// A new graphics object of the editor's size at 60 frames per second and scale 1, owned by the
// caller.
iplug::igraphics::IGraphics* MakeEditorGraphics(Veska& plug);

// Fills a new graphics object with the editor's content.
void LayoutEditor(iplug::igraphics::IGraphics* pGraphics);

// Action functions: show the calling control's parameter value in the graphics object's bubble,
// above the control or beside it.
void ShowValueBubbleVertical(iplug::igraphics::IControl* pCaller);
void ShowValueBubbleHorizontal(iplug::igraphics::IControl* pCaller);

// PowerButton's animation function: SidechainButton is hidden while processing is off.
struct UpdateSidechainVisibility {
  iplug::igraphics::IGraphics* mGraphics;  // not owned; deleted together with the button
  void operator()(iplug::igraphics::IControl* pCaller) const;
};

// The display-tick function: moves MeterNeedle to the meter value block processing published.
struct ApplyMeterValue {
  iplug::igraphics::IGraphics* mGraphics;  // not owned; this function goes with it
  void operator()() const;
};
