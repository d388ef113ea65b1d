// The meter face and its needle.

#include "Elements.h"

namespace artwork {

namespace {

// Meter face and needle. The needle strip sits inside the face, where the layout places the two;
// both are drawn around the same pivot.

constexpr double kNeedleStripX = kControlPlaces[kCtrlNeedle].x - kControlPlaces[kCtrlMeterFace].x;  // in the face
constexpr double kNeedleStripY = kControlPlaces[kCtrlNeedle].y - kControlPlaces[kCtrlMeterFace].y;
constexpr double kPivotX = 79.5, kPivotY = 89.0;                  // in the needle strip
constexpr double kSweepDeg = 48.0;                                // each side of straight up
constexpr double kFacePivotX = kNeedleStripX + kPivotX, kFacePivotY = kNeedleStripY + kPivotY;

double MeterAngle(double v) { return -kSweepDeg + 2.0 * kSweepDeg * v; }

void DrawMeterFace(cairo_t* cr, bool lit, const Fonts& fonts) {
  const double W = kMeterFaceImage.FrameWidth();
  // Bezel: a dark machined frame with a bright chamfer.
  SetLinear(cr, 0, 0, 0, W, {{0.0, 0.30, 0.30, 0.32}, {1.0, 0.08, 0.08, 0.09}});
  RoundRect(cr, 0, 0, W, W, 9);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.0);
  SetLinear(cr, 0, 0, 0, W, {{0.0, 1, 1, 1, 0.40}, {1.0, 1, 1, 1, 0.05}});
  RoundRect(cr, 0.5, 0.5, W - 1, W - 1, 8.5);
  cairo_stroke(cr);
  // Inner chamfer going down into the window.
  SetLinear(cr, 0, 5, 0, W - 5, {{0.0, 0.03, 0.03, 0.03}, {1.0, 0.42, 0.42, 0.44}});
  RoundRect(cr, 5, 5, W - 10, W - 10, 6);
  cairo_fill(cr);

  // Window.
  const double wx = 7, wy = 7, ww = W - 14, wh = W - 14;
  cairo_save(cr);
  RoundRect(cr, wx, wy, ww, wh, 4.5);
  cairo_clip(cr);

  // Paper, backlit from behind the scale when on.
  Rgb paperLit{0.99, 0.88, 0.64};
  Rgb paperDark{0.20, 0.18, 0.15};
  Rgb paper = lit ? paperLit : paperDark;
  SetRgb(cr, paper);
  cairo_paint(cr);
  if (lit)
    SetRadial(cr, kFacePivotX, kFacePivotY - 40, 10, kFacePivotX, kFacePivotY - 30, 125,
              {{0.0, 1.0, 0.97, 0.80, 0.85}, {0.55, 1.0, 0.80, 0.45, 0.25}, {1.0, 0.55, 0.30, 0.08, 0.75}});
  else
    SetRadial(cr, kFacePivotX, kFacePivotY - 40, 10, kFacePivotX, kFacePivotY - 30, 125,
              {{0.0, 0.30, 0.27, 0.22, 0.6}, {1.0, 0.02, 0.02, 0.02, 0.8}});
  cairo_paint(cr);

  Rgb ink = lit ? Rgb{0.13, 0.10, 0.07} : Rgb{0.09, 0.08, 0.07};
  Rgb red = lit ? Rgb{0.78, 0.12, 0.06} : Rgb{0.22, 0.08, 0.05};
  double inkA = lit ? 1.0 : 0.9;

  const double px = kFacePivotX, py = kFacePivotY;
  const double rArc = 72.0;
  // Main arc, with the heavy-reduction end in red.
  cairo_set_line_width(cr, 1.1);
  SetRgb(cr, ink, inkA);
  cairo_arc(cr, px, py, rArc, Deg(-90 - kSweepDeg), Deg(-90 + kSweepDeg));
  cairo_stroke(cr);
  const double vRed = 0.316;  // 10 dB of reduction
  cairo_set_line_width(cr, 4.0);
  SetRgb(cr, red, inkA);
  cairo_arc(cr, px, py, rArc + 2.6, Deg(-90 - kSweepDeg), Deg(-90 + MeterAngle(vRed)));
  cairo_stroke(cr);

  // Gain-reduction scale: the needle reads linear gain, marks are placed in decibels.
  struct Mark {
    double db;
    const char* label;
  };
  const Mark majors[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {5, "5"}, {10, "10"}, {20, "20"}};
  const double minors[] = {0.5, 1.5, 2.5, 4, 6, 7, 8, 9, 15, 30};
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (double db : minors) {
    double a = MeterAngle(std::pow(10.0, -db / 20.0));
    cairo_set_line_width(cr, 0.8);
    SetRgb(cr, db >= 10 ? red : ink, inkA);
    RadialLine(cr, px, py, rArc, rArc + 4.0, a);
    cairo_stroke(cr);
  }
  UseFont(cr, fonts.medium, 9.0);
  for (const Mark& m : majors) {
    double a = MeterAngle(std::pow(10.0, -m.db / 20.0));
    cairo_set_line_width(cr, 1.4);
    SetRgb(cr, m.db >= 10 ? red : ink, inkA);
    RadialLine(cr, px, py, rArc - 3.0, rArc + 7.0, a);
    cairo_stroke(cr);
    double tx, ty;
    Polar(px, py, rArc + 14.0, a, tx, ty);
    cairo_text_extents_t e;
    cairo_text_extents(cr, m.label, &e);
    cairo_move_to(cr, tx - e.x_bearing - e.width / 2, ty - e.y_bearing - e.height / 2);
    cairo_show_text(cr, m.label);
  }
  // Left stop: infinite reduction, and no signal while the unit is off.
  {
    double a = MeterAngle(0.0);
    cairo_set_line_width(cr, 1.4);
    SetRgb(cr, red, inkA);
    RadialLine(cr, px, py, rArc - 3.0, rArc + 7.0, a);
    cairo_stroke(cr);
    double tx, ty;
    Polar(px, py, rArc + 14.0, a, tx, ty);
    UseFont(cr, fonts.regular, 11.0);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "\xE2\x88\x9E", &e);
    cairo_move_to(cr, tx - e.x_bearing - e.width / 2, ty - e.y_bearing - e.height / 2);
    cairo_show_text(cr, "\xE2\x88\x9E");
  }
  // Inner decile ring: the needle's own linear travel, for reading small movements.
  cairo_set_line_width(cr, 0.6);
  SetRgb(cr, ink, inkA * 0.7);
  cairo_arc(cr, px, py, rArc - 9.0, Deg(-90 - kSweepDeg), Deg(-90 + kSweepDeg));
  cairo_stroke(cr);
  for (int i = 0; i <= 10; ++i) {
    RadialLine(cr, px, py, rArc - 9.0, rArc - (i % 5 == 0 ? 13.0 : 11.0), MeterAngle(i / 10.0));
    cairo_stroke(cr);
  }

  // Legends.
  SetRgb(cr, ink, inkA);
  UseFont(cr, fonts.medium, 8.0);
  PlainText(cr, "GAIN REDUCTION", px, py + 24.0, Align::Center, 1.2);
  UseFont(cr, fonts.regular, 7.0);
  PlainText(cr, "dB", px, py + 34.0, Align::Center, 0.6);
  SetRgb(cr, red, inkA);
  UseFont(cr, fonts.bold, 10.0);
  PlainText(cr, "GR", px - 50.0, py - 6.0, Align::Center, 0.8);
  SetRgb(cr, ink, inkA * 0.75);
  UseFont(cr, fonts.light, 6.5);
  PlainText(cr, "VELVET MACHINERY", px, W - 19.0, Align::Center, 1.6);

  // Lamp hood shadow along the top of the window and a vignette around it.
  SetLinear(cr, 0, wy, 0, wy + 20, {{0.0, 0, 0, 0, lit ? 0.45 : 0.6}, {1.0, 0, 0, 0, 0.0}});
  cairo_paint(cr);

  // Glass: a broad soft reflection across the upper left.
  cairo_move_to(cr, wx, wy);
  cairo_line_to(cr, wx + ww * 0.72, wy);
  cairo_curve_to(cr, wx + ww * 0.45, wy + wh * 0.25, wx + ww * 0.2, wy + wh * 0.45, wx, wy + wh * 0.62);
  cairo_close_path(cr);
  SetLinear(cr, wx, wy, wx + ww * 0.4, wy + wh * 0.4, {{0.0, 1, 1, 1, lit ? 0.20 : 0.10}, {1.0, 1, 1, 1, 0.0}});
  cairo_fill(cr);
  cairo_restore(cr);

  // Window edge.
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  RoundRect(cr, wx + 0.5, wy + 0.5, ww - 1, wh - 1, 4.2);
  cairo_stroke(cr);
}

void DrawNeedleFrame(cairo_t* cr, double v) {
  const double a = MeterAngle(v);
  const double len = 80.0, tail = 9.0;
  double sx = std::sin(Deg(a)), sy = -std::cos(Deg(a));
  double nx = -sy, ny = sx;
  auto needlePath = [&](double ox, double oy) {
    double bx = kPivotX + ox, by = kPivotY + oy;
    cairo_move_to(cr, bx - sx * tail + nx * 1.4, by - sy * tail + ny * 1.4);
    cairo_line_to(cr, bx + sx * len + nx * 0.35, by + sy * len + ny * 0.35);
    cairo_line_to(cr, bx + sx * len - nx * 0.35, by + sy * len - ny * 0.35);
    cairo_line_to(cr, bx - sx * tail - nx * 1.4, by - sy * tail - ny * 1.4);
    cairo_close_path(cr);
  };
  // Shadow cast on the face by the lamp above.
  needlePath(1.2, 2.2);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
  cairo_fill(cr);
  needlePath(0, 0);
  cairo_set_source_rgb(cr, 0.06, 0.05, 0.05);
  cairo_fill(cr);
  // Red tip over the outer third.
  cairo_save(cr);
  needlePath(0, 0);
  cairo_clip(cr);
  cairo_set_line_width(cr, 3.0);
  cairo_set_source_rgb(cr, 0.80, 0.10, 0.05);
  cairo_move_to(cr, kPivotX + sx * 58.0, kPivotY + sy * 58.0);
  cairo_line_to(cr, kPivotX + sx * (len + 1), kPivotY + sy * (len + 1));
  cairo_stroke(cr);
  cairo_restore(cr);

  // Hub: fixed lighting.
  SoftShadow(cr, kPivotX + 0.8, kPivotY + 1.2, 5.5, 1.5, 0.4);
  SetRadial(cr, kPivotX - 1.8, kPivotY - 2.0, 0.3, kPivotX, kPivotY, 5.5,
            {{0.0, 0.55, 0.55, 0.57}, {1.0, 0.04, 0.04, 0.05}});
  FillCircle(cr, kPivotX, kPivotY, 5.5);
}

}  // namespace

void DrawMeterFaceStrip(Strip& strip, const Fonts& fonts) {
  strip.DrawFrames([&](cairo_t* cr, int k) { DrawMeterFace(cr, k == 1, fonts); });
}

void DrawNeedleStrip(Strip& strip, const Fonts&) {
  strip.DrawFrames([&](cairo_t* cr, int k) { DrawNeedleFrame(cr, (double)k / (strip.frames - 1)); });
}

}  // namespace artwork
