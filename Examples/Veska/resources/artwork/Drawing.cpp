// Gradients, shapes and the brushed-metal noise.

#include "Drawing.h"

namespace artwork {

namespace {

cairo_pattern_t* WithStops(cairo_pattern_t* p, std::initializer_list<Stop> stops) {
  for (const Stop& s : stops) cairo_pattern_add_color_stop_rgba(p, s.offset, s.r, s.g, s.b, s.a);
  return p;
}

void SetSource(cairo_t* cr, cairo_pattern_t* p) {
  cairo_set_source(cr, p);  // the context keeps its own reference
  // Dropping the creator's reference leaves the context as the only owner, so the pattern is freed
  // once a later source replaces it.
  cairo_pattern_destroy(p);
}

}  // namespace

void SetLinear(cairo_t* cr, double x0, double y0, double x1, double y1, std::initializer_list<Stop> stops) {
  SetSource(cr, WithStops(cairo_pattern_create_linear(x0, y0, x1, y1), stops));
}

void SetRadial(cairo_t* cr, double cx0, double cy0, double r0, double cx1, double cy1, double r1,
               std::initializer_list<Stop> stops) {
  SetSource(cr, WithStops(cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1), stops));
}

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A new sub-path keeps cairo from joining this shape to the previous current point with a line.
  cairo_new_sub_path(cr);
  // Corners go clockwise from the top right; cairo joins each arc to the last with a straight
  // edge, so the sides come for free.
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void Circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_close_path(cr);
}

void FillCircle(cairo_t* cr, double cx, double cy, double r) {
  Circle(cr, cx, cy, r);
  cairo_fill(cr);
}

void StrokeCircle(cairo_t* cr, double cx, double cy, double r) {
  Circle(cr, cx, cy, r);
  cairo_stroke(cr);
}

void SoftShadow(cairo_t* cr, double cx, double cy, double r, double spread, double alpha) {
  // The middle stop puts the part's own edge on the gradient's 0.7r to r+spread scale: r=51,
  // spread=5.5 gives (51-35.7)/(56.5-35.7) ≈ 0.736.
  SetRadial(cr, cx, cy, r * 0.7, cx, cy, r + spread,
            {{0.0, 0, 0, 0, alpha}, {(r - r * 0.7) / (r + spread - r * 0.7), 0, 0, 0, alpha * 0.75}, {1.0, 0, 0, 0, 0.0}});
  FillCircle(cr, cx, cy, r + spread);
}

void Polar(double cx, double cy, double r, double angleDeg, double& x, double& y) {
  // With y growing downward, sin for x and minus cos for y makes 0° point up; 90° gives (cx+r,
  // cy).
  x = cx + r * std::sin(Deg(angleDeg));
  y = cy - r * std::cos(Deg(angleDeg));
}

void RadialLine(cairo_t* cr, double cx, double cy, double r0, double r1, double angleDeg) {
  double x0, y0, x1, y1;
  Polar(cx, cy, r0, angleDeg, x0, y0);
  Polar(cx, cy, r1, angleDeg, x1, y1);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
}

std::vector<float> BrushedNoise(int w, int h, uint64_t seed, int smear) {
  Rng rng(seed);
  // The size_t cast keeps w*h from overflowing int.
  std::vector<float> out((size_t)w * h);
  std::vector<double> line(w), tmp(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = rng.Signed();
    for (int pass = 0; pass < 2; ++pass) {
      double acc = 0.0;
      int n = 0;
      // A running box sum: acc holds the 2*smear samples ending at x, written to the centre c; n
      // counts only in-range samples so the edges average fewer.
      for (int x = 0; x < w + smear; ++x) {
        if (x < w) {
          acc += line[x];
          ++n;
        }
        if (x - 2 * smear >= 0 && x - 2 * smear < w) {
          acc -= line[x - 2 * smear];
          --n;
        }
        int c = x - smear;
        if (c >= 0 && c < w) tmp[c] = acc / (n > 0 ? n : 1);
      }
      // Two passes of the box give a triangular smear.
      line.swap(tmp);
    }
    double rowTone = rng.Signed();
    // The 2.2 gain lifts the averaged streaks back up; rowTone shifts the whole row's brightness.
    for (int x = 0; x < w; ++x) out[(size_t)y * w + x] = (float)(line[x] * 2.2 + rowTone * 0.35);
  }
  return out;
}

}  // namespace artwork
