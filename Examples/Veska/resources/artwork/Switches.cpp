// The two switches: the lit push button and the oversampling slide.

#include "Elements.h"

namespace artwork {

namespace {

// Button: black rubber cap in a chrome bezel with an LED ring.

void DrawButtonFrame(cairo_t* cr, bool on) {
  const double cx = CentreX(kButtonImage), cy = CentreY(kButtonImage);
  SoftShadow(cr, cx, cy + 1.2, 23.0, 3.0, 0.6);
  // Bezel.
  SetLinear(cr, 0, cy - 24, 0, cy + 24, {{0.0, 0.80, 0.80, 0.82}, {0.5, 0.42, 0.42, 0.45}, {1.0, 0.16, 0.16, 0.18}});
  FillCircle(cr, cx, cy, 24.0);
  // LED channel.
  SetRgb(cr, {0.04, 0.03, 0.03});
  FillCircle(cr, cx, cy, 21.4);
  // The ring itself: a diffuser that glows amber when on and shows dim smoked glass when off.
  cairo_set_line_width(cr, 3.2);
  if (on) {
    cairo_set_source_rgba(cr, kAmberDeep.r, kAmberDeep.g, kAmberDeep.b, 0.6);
    cairo_set_line_width(cr, 4.6);
    StrokeCircle(cr, cx, cy, 19.3);
    cairo_set_line_width(cr, 2.8);
    SetRgb(cr, kAmber);
    StrokeCircle(cr, cx, cy, 19.3);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 1.0, 0.95, 0.80, 0.9);
    StrokeCircle(cr, cx, cy, 19.3);
  } else {
    cairo_set_source_rgb(cr, 0.22, 0.14, 0.08);
    StrokeCircle(cr, cx, cy, 19.3);
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_arc(cr, cx, cy, 19.9, Deg(200), Deg(290));
    cairo_stroke(cr);
  }
  // Cap.
  SetRgb(cr, {0.02, 0.02, 0.02});
  FillCircle(cr, cx, cy, 17.4);
  SetRadial(cr, cx - 5, cy - 7, 1.0, cx, cy, 16.5, {{0.0, 0.30, 0.30, 0.31}, {1.0, 0.08, 0.08, 0.09}});
  FillCircle(cr, cx, cy, 16.3);
  if (on) {
    // The lit ring reflects in the cap's rim.
    cairo_set_line_width(cr, 1.6);
    cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.35);
    StrokeCircle(cr, cx, cy, 15.8);
  }
  cairo_set_line_width(cr, 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_arc(cr, cx, cy, 15.6, Deg(195), Deg(300));
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// Oversampling switch: a slide in a slot. Off: the slider rests left beside a dark "1×"
// window. On: it moves right and uncovers an amber-lit "2×".

void DrawOverFrame(cairo_t* cr, bool on, const Fonts& fonts) {
  const double W = kOverImage.FrameWidth(), H = kOverImage.FrameHeight();
  // Slot.
  SetLinear(cr, 0, 0, 0, H, {{0.0, 0.02, 0.02, 0.02}, {1.0, 0.12, 0.12, 0.13}});
  RoundRect(cr, 0, 0, W, H, 3.5);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.14);
  cairo_move_to(cr, 3, H - 0.4);
  cairo_line_to(cr, W - 3, H - 0.4);
  cairo_stroke(cr);

  const double thumbW = 58.0;
  const double track = 2.0;
  // The uncovered half of the track.
  double wx = on ? track : W - track - thumbW + 1.0;
  double ww = W - 2 * track - thumbW - 1.0;
  if (on) {
    SetLinear(cr, 0, 2, 0, H - 2, {{0.0, 1.0, 0.78, 0.38}, {1.0, 0.92, 0.48, 0.10}});
    RoundRect(cr, wx, 2, ww, H - 4, 2.2);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 0.9, 0.6);
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, wx + 2, 2.6);
    cairo_line_to(cr, wx + ww - 2, 2.6);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.25, 0.10, 0.02);
    UseFont(cr, fonts.bold, 9.0);
    PlainText(cr, "2\xC3\x97  ON", wx + ww / 2, H / 2 + 3.3, Align::Center, 0.6);
  } else {
    SetRgb(cr, {0.07, 0.065, 0.06});
    RoundRect(cr, wx, 2, ww, H - 4, 2.2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.45, 0.44, 0.42);
    UseFont(cr, fonts.medium, 8.5);
    PlainText(cr, "OFF", wx + ww / 2, H / 2 + 3.1, Align::Center, 1.2);
  }

  // Slider.
  double tx = on ? W - track - thumbW : track;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  RoundRect(cr, tx + 0.6, 1.6, thumbW, H - 3.0, 2.4);
  cairo_fill(cr);
  SetLinear(cr, 0, 1.2, 0, H - 1.2, {{0.0, 0.86, 0.86, 0.88}, {0.5, 0.60, 0.60, 0.63}, {1.0, 0.36, 0.36, 0.39}});
  RoundRect(cr, tx, 1.2, thumbW, H - 2.4, 2.4);
  cairo_fill(cr);
  // Grip ridges.
  for (int i = -3; i <= 3; ++i) {
    double gx = tx + thumbW / 2 + i * 3.4;
    cairo_set_line_width(cr, 0.9);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_move_to(cr, gx, 4.0);
    cairo_line_to(cr, gx, H - 4.0);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_move_to(cr, gx + 0.9, 4.0);
    cairo_line_to(cr, gx + 0.9, H - 4.0);
    cairo_stroke(cr);
  }
  // Status lamp on the slider.
  double lx = tx + 6.0, ly = H / 2;
  if (on) {
    cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.5);
    FillCircle(cr, lx, ly, 3.0);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.55);
    FillCircle(cr, lx, ly, 1.8);
  } else {
    cairo_set_source_rgb(cr, 0.18, 0.12, 0.08);
    FillCircle(cr, lx, ly, 1.8);
  }
}

}  // namespace

void DrawButtonStrip(Strip& strip, const Fonts&) {
  strip.DrawFrames([&](cairo_t* cr, int k) { DrawButtonFrame(cr, k == 1); });
}

void DrawOverStrip(Strip& strip, const Fonts& fonts) {
  strip.DrawFrames([&](cairo_t* cr, int k) { DrawOverFrame(cr, k == 1, fonts); });
}

}  // namespace artwork
