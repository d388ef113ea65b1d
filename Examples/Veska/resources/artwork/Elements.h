// The artwork's elements: each draws every frame of its filmstrip.
#pragma once

#include "Drawing.h"

namespace artwork {

void DrawPanelStrip(Strip& strip, const Fonts& fonts);       // Panel.cpp
void DrawMeterFaceStrip(Strip& strip, const Fonts& fonts);   // Meter.cpp
void DrawNeedleStrip(Strip& strip, const Fonts& fonts);
void DrawKnobStrip(Strip& strip, const Fonts& fonts);        // Knob.cpp
void DrawScrewStrip(Strip& strip, const Fonts& fonts);
void DrawButtonStrip(Strip& strip, const Fonts& fonts);      // Switches.cpp
void DrawOverStrip(Strip& strip, const Fonts& fonts);

}  // namespace artwork
