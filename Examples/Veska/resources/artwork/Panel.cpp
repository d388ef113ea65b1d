// The panel: brushed graphite, rack ears, lettering, and the wells and scales under the controls.

#include "Elements.h"

namespace artwork {

namespace {

// Draws a domed screw head with a hex socket, rotated `turn` degrees. The caller derives `turn`
// from the side and height, so no two screws match. For example, the left top screw (sy 34) gets
// 12.58 degrees and the right bottom one (sy 436) gets 17 + 161.32 = 178.32 degrees.
void DrawRackScrew(cairo_t* cr, double cx, double cy, double turn) {
  // The shadow sits 0.8 units below the head, matching light from above.
  SoftShadow(cr, cx, cy + 0.8, 6.2, 1.8, 0.55);
  // The gradient's focus is offset up and left, which puts the highlight there. Its radius of 6.2
  // exceeds the head's 6.0, so the darkest stop falls just outside the filled disc.
  SetRadial(cr, cx - 2, cy - 2.5, 0.5, cx, cy, 6.2,
            {{0.0, 0.92, 0.92, 0.93}, {0.6, 0.58, 0.58, 0.61}, {1.0, 0.26, 0.26, 0.29}});
  FillCircle(cr, cx, cy, 6.0);
  // Hex socket.
  cairo_new_path(cr);
  // Six vertices 60 degrees apart on a radius of 2.7 form the socket. The first one starts the
  // path and the rest extend it.
  for (int i = 0; i < 6; ++i) {
    double x, y;
    Polar(cx, cy, 2.7, turn + i * 60.0, x, y);
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
  // The preserved path is reused by the stroke below, which gives the socket a faint light rim.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
  cairo_stroke(cr);
}

// A recessed ring cut into the panel under a round control.
void DrawWell(cairo_t* cr, double cx, double cy, double r) {
  // The gradient runs from shadow at the top edge to faint light at the bottom, so the ring reads
  // as cut into the panel.
  SetLinear(cr, 0, cy - r, 0, cy + r, {{0.0, 0, 0, 0, 0.55}, {1.0, 1, 1, 1, 0.12}});
  FillCircle(cr, cx, cy, r);
  cairo_set_source_rgba(cr, 0.05, 0.05, 0.06, 0.9);
  // The opaque inner disc is one unit smaller, so only a one-unit lip of the gradient stays
  // visible.
  FillCircle(cr, cx, cy, r - 1.0);
}

// The scale sweeps 300 degrees, from -150 to +150. There are 31 ticks 10 degrees apart, and every
// third is a major, which gives 11 majors. Each label's first value is a fraction of travel from 0
// to 1 that maps linearly to an angle.
void DrawKnobScale(cairo_t* cr, const Fonts& fonts, double cx, double cy, const std::vector<std::pair<double, std::string>>& labels) {
  const double r0 = 61.0;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i <= 30; ++i) {
    double a = -150.0 + 10.0 * i;
    bool major = i % 3 == 0;
    cairo_set_line_width(cr, major ? 1.3 : 0.7);
    SetRgb(cr, major ? kPaint : kPaintDim, major ? 0.95 : 0.8);
    RadialLine(cr, cx, cy, r0, r0 + (major ? 5.5 : 3.0), a);
    cairo_stroke(cr);
  }
  UseFont(cr, fonts.medium, 8.0);
  for (const auto& l : labels) {
    // A fraction of 0.5 maps to 0 degrees, the middle of the sweep. A fraction of 1 maps to +150.
    double a = -150.0 + 300.0 * l.first;
    double tx, ty;
    Polar(cx, cy, r0 + 13.0, a, tx, ty);
    cairo_text_extents_t e;
    cairo_text_extents(cr, l.second.c_str(), &e);
    // Subtracting the bearing and half the extent centres the label's ink box on the polar point.
    double x = tx - e.x_bearing - e.width / 2, y = ty - e.y_bearing - e.height / 2;
    // The old path is cleared, because cairo_text_path appends to it. The dark copy 0.4 units
    // higher, with the label filled over it, gives an engraved edge.
    cairo_new_path(cr);
    cairo_move_to(cr, x, y - 0.4);
    cairo_text_path(cr, l.second.c_str());
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, l.second.c_str());
    SetRgb(cr, kPaintDim);
    cairo_fill(cr);
  }
}

// Matches the knobs' 300-degree sweep on a radius of 23, with ticks every 30 degrees. The two ends
// and the middle (i = 0, 5, 10) are longer and brighter.
void DrawScrewScale(cairo_t* cr, double cx, double cy) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.8);
  SetRgb(cr, kPaintDim, 0.85);
  cairo_arc(cr, cx, cy, 23.0, Deg(-90 - 150), Deg(-90 + 150));
  cairo_stroke(cr);
  for (int i = 0; i <= 10; ++i) {
    double a = -150.0 + 30.0 * i;
    bool end = i == 0 || i == 10 || i == 5;
    cairo_set_line_width(cr, end ? 1.2 : 0.7);
    SetRgb(cr, end ? kPaint : kPaintDim, 0.9);
    RadialLine(cr, cx, cy, 23.0, end ? 26.5 : 25.0, a);
    cairo_stroke(cr);
  }
}

void DrawPanel(cairo_t* cr, const Fonts& fonts) {
  // W and H are in editor units. The pixel sizes size the noise and metal surfaces, and the height
  // is rounded up.
  const double W = kBackgroundImage.width / kScale, H = kBackgroundImage.height / kScale;
  const int wpx = (int)(W * kScale), hpx = (int)std::ceil(H * kScale);

  // Anodised graphite with horizontal brushing.
  std::vector<float> noise = BrushedNoise(wpx, hpx, 0x5EED0001, 48);
  // The base brightness falls from 0.255 at the top to 0.165 at the bottom. Noise scaled by 0.018
  // adds the brushing, and the small offsets on green and blue tint the grey cool. The noise is
  // read row-major, so its length must be wpx * hpx, which is the size it is requested with.
  cairo_surface_t* metal = PixelSurface(wpx, hpx, [&](int x, int y, double& r, double& g, double& b, double& a) {
    double t = (double)y / hpx;
    double base = Mix(0.255, 0.165, t);
    double n = noise[(size_t)y * wpx + x] * 0.018;
    r = base + n;
    g = base + n + 0.003;
    b = base + n + 0.012;
    a = 1.0;
  });
  cairo_save(cr);
  // The context works in editor units, so the pixel-sized surface is shrunk by 1/kScale to cover
  // the panel exactly.
  cairo_scale(cr, 1.0 / kScale, 1.0 / kScale);
  cairo_set_source_surface(cr, metal, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(metal);

  // A broad sheen from the upper left.
  SetLinear(cr, 0, 0, W, H, {{0.0, 1, 1, 1, 0.07}, {0.45, 1, 1, 1, 0.0}, {1.0, 0, 0, 0, 0.10}});
  // The gradient fades to clear by 45% of the diagonal, then darkens the lower right.
  cairo_paint(cr);

  // Rack ears: a separate strip at each side, a step below the face.
  const double ear = 30.0;
  // Side 0 is the left ear at x = 0 and side 1 is the right ear at W - ear. The gradients mirror
  // each other so that each ear is darkest next to the face.
  for (int side = 0; side < 2; ++side) {
    double x0 = side == 0 ? 0.0 : W - ear;
    if (side == 0)
      SetLinear(cr, x0, 0, x0 + ear, 0, {{0.0, 0, 0, 0, 0.10}, {1.0, 0, 0, 0, 0.28}});
    else
      SetLinear(cr, x0, 0, x0 + ear, 0, {{0.0, 0, 0, 0, 0.28}, {1.0, 0, 0, 0, 0.10}});
    cairo_rectangle(cr, x0, 0, ear, H);
    cairo_fill(cr);
    // The face's edge against the ear.
    double ex = side == 0 ? ear : W - ear;
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    // The dark line falls half a unit inside the ear and the light line half a unit onto the face,
    // so each one-unit line fills a whole unit.
    cairo_move_to(cr, ex + (side == 0 ? -0.5 : 0.5), 0);
    cairo_line_to(cr, ex + (side == 0 ? -0.5 : 0.5), H);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.13);
    cairo_move_to(cr, ex + (side == 0 ? 0.5 : -0.5), 0);
    cairo_line_to(cr, ex + (side == 0 ? 0.5 : -0.5), H);
    cairo_stroke(cr);
    // Mounting slots with their screws.
    for (double sy : {34.0, 436.0}) {
      // Each slot is centred in its ear at a height of 34 or 436. With a radius of 6 on a height
      // of 12, its ends are fully round.
      double sx = x0 + ear / 2;
      RoundRect(cr, sx - 8.5, sy - 6.0, 17.0, 12.0, 6.0);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
      cairo_fill(cr);
      cairo_set_line_width(cr, 0.6);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
      cairo_move_to(cr, sx - 3, sy + 6.2);
      cairo_line_to(cr, sx + 3, sy + 6.2);
      cairo_stroke(cr);
      // The screw sits slightly off the slot's centre, by -1.2 on the left and +1.4 on the right.
      DrawRackScrew(cr, sx + (side == 0 ? -1.2 : 1.4), sy, side * 17.0 + sy * 0.37);
    }
  }

  // Outer bevel.
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
  // The top and left edges get the light line, and the bottom and right edges the dark one.
  cairo_move_to(cr, 0.5, H - 0.5);
  cairo_line_to(cr, 0.5, 0.5);
  cairo_line_to(cr, W - 0.5, 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_move_to(cr, W - 0.5, 0.5);
  cairo_line_to(cr, W - 0.5, H - 0.5);
  cairo_line_to(cr, 0.5, H - 0.5);
  cairo_stroke(cr);

  // Name plate: product at the upper left, maker at the upper right.
  UseFont(cr, fonts.light, 40.0);
  Engrave(cr, "Veska", 52.0, 80.0, Align::Left, 1.5, kPaint);
  cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.9);
  cairo_rectangle(cr, 54.0, 90.0, 30.0, 1.6);
  cairo_fill(cr);
  UseFont(cr, fonts.medium, 7.5);
  Engrave(cr, "COMPRESSOR", 90.0, 93.0, Align::Left, 2.6, kPaintDim);

  UseFont(cr, fonts.medium, 11.0);
  Engrave(cr, "VELVET MACHINERY", W - 52.0, 62.0, Align::Right, 2.8, kPaint);
  cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.9);
  cairo_rectangle(cr, W - 84.0, 71.0, 30.0, 1.6);
  cairo_fill(cr);
  UseFont(cr, fonts.regular, 7.0);
  Engrave(cr, "STUDIO DYNAMICS", W - 90.0, 74.0, Align::Right, 2.2, kPaintDim);

  // Grooves that split the panel into its timing, level and switch sections.
  const double grooves[2][2] = {{48.0, 290.0}, {513.0, W - 48.0}};
  // Both grooves run at height 250 with a gap from x = 290 to 513. The dark line with a light line
  // one unit below reads as a cut.
  for (const auto& seg : grooves) {
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_move_to(cr, seg[0], 250.0);
    cairo_line_to(cr, seg[1], 250.0);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.09);
    cairo_move_to(cr, seg[0], 251.0);
    cairo_line_to(cr, seg[1], 251.0);
    cairo_stroke(cr);
  }

  // Meter recess.
  const ControlPlace& face = kControlPlaces[kCtrlMeterFace];
  // The recess extends 4 units beyond the meter face on every side.
  RoundRect(cr, face.x - 4, face.y - 4, face.image->FrameWidth() + 8, face.image->FrameHeight() + 8, 12);
  SetLinear(cr, 0, face.y - 4, 0, face.Bottom() + 4, {{0.0, 0, 0, 0, 0.6}, {1.0, 1, 1, 1, 0.10}});
  cairo_fill(cr);

  // Wells and scales of the knobs and screws.
  auto center = [](const ControlPlace& c, double& x, double& y) {
    // Gives a control's centre: its layout origin plus the centre of its image.
    x = c.x + CentreX(*c.image);
    y = c.y + CentreY(*c.image);
  };
  double x, y;
  // INPUT: 0 to 40 dB on a square-law travel.
  center(kControlPlaces[kCtrlInputKnob], x, y);
  // A well radius of 56.5 leaves room inside the tick radius of 61. Labels sit at sqrt(dB/40) of
  // the travel: 10 dB gives 0.5 (straight up), and 20 dB gives 0.707, which is about 62 degrees.
  DrawWell(cr, x, y, 56.5);
  DrawKnobScale(cr, fonts, x, y,
                {{0.0, "0"}, {std::sqrt(5.0 / 40.0), "5"}, {std::sqrt(10.0 / 40.0), "10"},
                 {std::sqrt(20.0 / 40.0), "20"}, {std::sqrt(30.0 / 40.0), "30"}, {1.0, "40"}});
  UseFont(cr, fonts.medium, 11.0);
  Engrave(cr, "INPUT", x, y - 82.0, Align::Center, 2.4, kPaint);
  // OUTPUT: -20 to +20 dB, linear.
  center(kControlPlaces[kCtrlOutputKnob], x, y);
  DrawWell(cr, x, y, 56.5);
  // The labels are spaced linearly: 0.25 maps to -75 degrees and 0.75 to +75.
  DrawKnobScale(cr, fonts, x, y,
                {{0.0, "\xE2\x88\x92" "20"}, {0.25, "\xE2\x88\x92" "10"}, {0.5, "0"}, {0.75, "+10"}, {1.0, "+20"}});
  UseFont(cr, fonts.medium, 11.0);
  Engrave(cr, "OUTPUT", x, y - 82.0, Align::Center, 2.4, kPaint);

  struct ScrewLabel {
    int control;
    const char* name;
    const char* lo;
    const char* hi;
  };
  const ScrewLabel screws[] = {{kCtrlAttackScrew, "ATTACK", "1", "50 ms"}, {kCtrlReleaseScrew, "RELEASE", "0.1", "3 s"},
                               {kCtrlMixScrew, "MIX", "DRY", "WET"}, {kCtrlHpfScrew, "HPF", "20", "500 Hz"}};
  for (const ScrewLabel& s : screws) {
    center(kControlPlaces[s.control], x, y);
    DrawWell(cr, x, y, 19.5);
    DrawScrewScale(cr, x, y);
    // A screw left of the panel's centre gets its name on its left side, and any other gets it on
    // the right, 33 units from the centre.
    bool left = kControlPlaces[s.control].x < W / 2;
    UseFont(cr, fonts.medium, 9.5);
    if (left)
      Engrave(cr, s.name, x - 33.0, y + 3.4, Align::Right, 1.8, kPaint);
    else
      Engrave(cr, s.name, x + 33.0, y + 3.4, Align::Left, 1.8, kPaint);
    UseFont(cr, fonts.regular, 6.0);
    double lx, ly, hx, hy;
    // The range labels sit just past the scale's two ends, at -150 and +150 degrees. Each is
    // nudged outward and 6.5 units down.
    Polar(x, y, 27.0, -150.0, lx, ly);
    Polar(x, y, 27.0, 150.0, hx, hy);
    Engrave(cr, s.lo, lx - 2.0, ly + 6.5, Align::Right, 0.3, kPaintDim);
    Engrave(cr, s.hi, hx + 2.0, hy + 6.5, Align::Left, 0.3, kPaintDim);
  }

  // Oversampling switch: a slot cut in the panel and its legend.
  const ControlPlace& over = kControlPlaces[kCtrlOversampling];
  // The slot is 2 units larger than the switch on every side.
  RoundRect(cr, over.x - 2, over.y - 2, over.image->FrameWidth() + 4, over.image->FrameHeight() + 4, 5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_move_to(cr, over.x + 2, over.y + 17.4);
  cairo_line_to(cr, over.x + 123, over.y + 17.4);
  cairo_stroke(cr);
  UseFont(cr, fonts.medium, 9.5);
  Engrave(cr, "2\xC3\x97 OVERSAMPLING", over.x + CentreX(*over.image), over.y - 9.0, Align::Center, 1.9, kPaint);

  // Buttons.
  const ControlPlace& sc = kControlPlaces[kCtrlSidechain];
  const ControlPlace& pw = kControlPlaces[kCtrlPower];
  for (const ControlPlace* b : {&sc, &pw}) {
    center(*b, x, y);
    // A radius of 25.5 leaves a ring around each button.
    DrawWell(cr, x, y, 25.5);
  }
  UseFont(cr, fonts.medium, 9.5);
  // Each legend sits 16 units below its button's bottom edge.
  Engrave(cr, "POWER", pw.x + 26, pw.Bottom() + 16, Align::Center, 1.9, kPaint);
  Engrave(cr, "SIDECHAIN", sc.x + 26, sc.Bottom() + 16, Align::Center, 1.9, kPaint);
  // A hairline joins the two buttons, as on a printed panel.
  cairo_set_line_width(cr, 0.8);
  SetRgb(cr, kPaintDim, 0.6);
  // The line runs from just right of the power button to 4 units left of the side-chain button, at
  // the same height as each.
  cairo_move_to(cr, pw.x + 56, pw.y + 26);
  cairo_line_to(cr, sc.x - 4, sc.y + 26);
  cairo_stroke(cr);
}

}  // namespace

// The frame index is ignored, so every frame of the strip gets the same panel.
void DrawPanelStrip(Strip& strip, const Fonts& fonts) {
  strip.DrawFrames([&](cairo_t* cr, int) { DrawPanel(cr, fonts); });
}

}  // namespace artwork
