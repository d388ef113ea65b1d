// The knob and the trim screw filmstrips.

#include "Elements.h"

namespace artwork {

namespace {

// ---------------------------------------------------------------------------------------------
// Knob: satin black skirt, spun-aluminium cap, cream pointer. The light comes from the upper
// left for every frame; only the pointer and the cap's engraved line turn.

cairo_surface_t* SpunMetalSurface(int sizePx, double radiusPx, uint64_t seed, double base, double sheen) {
  Rng rng(seed);
  std::vector<double> rings((size_t)radiusPx + 4);
  for (auto& r : rings) r = rng.Signed();
  double c = sizePx / 2.0;
  return PixelSurface(sizePx, sizePx, [&](int x, int y, double& r, double& g, double& b, double& a) {
    double dx = x + 0.5 - c, dy = y + 0.5 - c;
    double rad = std::sqrt(dx * dx + dy * dy);
    double phi = std::atan2(dy, dx);
    // Spun metal throws its highlights as a pair of radial fans facing the light.
    double fan = std::cos(2.0 * (phi + Deg(135.0)));
    double v = base + sheen * fan + 0.05 * (1.0 - rad / radiusPx);
    size_t ri = (size_t)rad;
    if (ri < rings.size()) v += 0.018 * rings[ri];
    r = v;
    g = v;
    b = v * 1.02 + 0.01;
    a = 1.0;
  });
}

void DrawKnobFrame(cairo_t* cr, double angle, cairo_surface_t* cap, double cap2xOffset) {
  const double cx = CentreX(kKnobImage), cy = CentreY(kKnobImage);
  SoftShadow(cr, cx, cy + 2.0, 51.0, 5.5, 0.55);

  // Skirt.
  SetLinear(cr, 0, cy - 53, 0, cy + 53, {{0.0, 0.23, 0.23, 0.24}, {0.5, 0.10, 0.10, 0.11}, {1.0, 0.05, 0.05, 0.055}});
  FillCircle(cr, cx, cy, 52.5);
  // Rim light along the top edge of the skirt.
  SetLinear(cr, 0, cy - 53, 0, cy + 53, {{0.0, 1, 1, 1, 0.35}, {0.45, 1, 1, 1, 0.0}, {1.0, 1, 1, 1, 0.06}});
  cairo_set_line_width(cr, 1.2);
  StrokeCircle(cr, cx, cy, 51.9);

  // Shoulder between skirt and cap.
  SetLinear(cr, 0, cy - 44, 0, cy + 44, {{0.0, 0.05, 0.05, 0.05}, {1.0, 0.28, 0.28, 0.29}});
  FillCircle(cr, cx, cy, 41.8);

  // Cap.
  cairo_save(cr);
  Circle(cr, cx, cy, 40.0);
  cairo_clip(cr);
  cairo_scale(cr, 1.0 / kScale, 1.0 / kScale);
  cairo_set_source_surface(cr, cap, cap2xOffset, cap2xOffset);
  cairo_paint(cr);
  cairo_restore(cr);
  SetRadial(cr, cx - 14, cy - 18, 2, cx, cy, 40, {{0.0, 1, 1, 1, 0.16}, {1.0, 0, 0, 0, 0.18}});
  FillCircle(cr, cx, cy, 40.0);
  cairo_set_line_width(cr, 0.9);
  SetLinear(cr, 0, cy - 40, 0, cy + 40, {{0.0, 1, 1, 1, 0.55}, {1.0, 0, 0, 0, 0.45}});
  StrokeCircle(cr, cx, cy, 39.6);

  // Engraved line in the cap: a dark groove with its lit lower lip, the lip fixed to the light.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_save(cr);
  cairo_translate(cr, 0.0, 0.7);
  RadialLine(cr, cx, cy, 16.0, 35.0, angle);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.85);
  RadialLine(cr, cx, cy, 16.0, 35.0, angle);
  cairo_stroke(cr);

  // Pointer on the skirt.
  cairo_set_line_width(cr, 3.4);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  RadialLine(cr, cx, cy + 0.6, 44.0, 51.0, angle);
  cairo_stroke(cr);
  SetRgb(cr, kPaint);
  RadialLine(cr, cx, cy, 44.0, 51.0, angle);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// Screw: a slotted trim screw with a cream index mark; the dome's light stays put.

void DrawScrewFrame(cairo_t* cr, double angle) {
  const double cx = CentreX(kScrewImage), cy = CentreY(kScrewImage);
  SoftShadow(cr, cx, cy + 1.0, 16.5, 3.0, 0.6);
  // Collar.
  SetLinear(cr, 0, cy - 18, 0, cy + 18, {{0.0, 0.72, 0.72, 0.74}, {1.0, 0.20, 0.20, 0.22}});
  FillCircle(cr, cx, cy, 17.2);
  // Dome.
  SetRadial(cr, cx - 5, cy - 6, 1.0, cx, cy, 16.5,
            {{0.0, 0.95, 0.95, 0.96}, {0.45, 0.62, 0.62, 0.65}, {1.0, 0.30, 0.30, 0.33}});
  FillCircle(cr, cx, cy, 15.4);

  // Slot, turning with the screw; its walls are shaded by the fixed light.
  double sx = std::sin(Deg(angle)), sy = -std::cos(Deg(angle));
  double nx = -sy, ny = sx;  // across the slot
  const double half = 13.2, wHalf = 1.7;
  cairo_move_to(cr, cx - sx * half + nx * wHalf, cy - sy * half + ny * wHalf);
  cairo_line_to(cr, cx + sx * half + nx * wHalf, cy + sy * half + ny * wHalf);
  cairo_line_to(cr, cx + sx * half - nx * wHalf, cy + sy * half - ny * wHalf);
  cairo_line_to(cr, cx - sx * half - nx * wHalf, cy - sy * half - ny * wHalf);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.06, 0.06, 0.07);
  cairo_fill(cr);
  // The wall facing the light (up-left) catches it; pick whichever side points that way.
  double side = (nx * -0.6 + ny * -0.8) > 0 ? 1.0 : -1.0;
  cairo_set_line_width(cr, 0.6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
  cairo_move_to(cr, cx - sx * (half - 0.5) - side * nx * wHalf, cy - sy * (half - 0.5) - side * ny * wHalf);
  cairo_line_to(cr, cx + sx * (half - 0.5) - side * nx * wHalf, cy + sy * (half - 0.5) - side * ny * wHalf);
  cairo_stroke(cr);

  // The slot reads both ways; paint fills its pointing half, as on a trimmer's index groove.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 2.0);
  SetRgb(cr, kPaint, 0.92);
  RadialLine(cr, cx, cy, 2.0, half - 0.4, angle);
  cairo_stroke(cr);

  // Index mark at the pointing end, on the collar.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.2);
  SetRgb(cr, kPaint);
  RadialLine(cr, cx, cy, 14.3, 17.6, angle);
  cairo_stroke(cr);
}

// Every frame of a strip turns the part by an equal step from -150 to +150 degrees.
double FrameAngle(const Strip& strip, int k) { return -150.0 + 300.0 * k / (strip.frames - 1); }

}  // namespace

void DrawKnobStrip(Strip& strip, const Fonts&) {
  const int capPx = 84 * 2;
  cairo_surface_t* cap = SpunMetalSurface(capPx, capPx / 2.0, 0x5EED0002, 0.60, 0.16);
  const double offset = CentreX(kKnobImage) * kScale - capPx / 2.0;
  strip.DrawFrames([&](cairo_t* cr, int k) { DrawKnobFrame(cr, FrameAngle(strip, k), cap, offset); });
  cairo_surface_destroy(cap);
}

void DrawScrewStrip(Strip& strip, const Fonts&) {
  strip.DrawFrames([&](cairo_t* cr, int k) { DrawScrewFrame(cr, FrameAngle(strip, k)); });
}

}  // namespace artwork
