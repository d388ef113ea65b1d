// Reading editor snapshots back: which frame of its strip a control's rectangle shows.
// Strips are the library's embedded @2x images; a frame is told by its opaque pixels only, so
// that what lies beneath a control does not matter.
#pragma once

#include <string>
#include <vector>

#include "EditorGeometry.h"

namespace framecheck {

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;  // straight alpha, row by row
  const unsigned char* At(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
  bool Empty() const { return rgba.empty(); }
};

Image DecodePNGFile(const std::string& path);
Image DecodePNGMemory(const void* data, int size);
// An embedded file of the plug-in ("KNOB@2X.PNG"), decoded.
const Image& Embedded(const std::string& name);

struct Rect { int l, t, r, b; };  // editor units

// Mean absolute difference (0..255 per channel) between the snapshot and frame k of the strip
// drawn at (x, y), over the frame's opaque pixels; `skip` (editor units) is left out.
// Returns a negative number when the frame has no opaque pixel outside skip.
double FrameError(const Image& snapshot, float scale, const Image& strip, int nFrames, int k, int x, int y,
                  const Rect* skip = nullptr);

struct Match {
  int frame = -1;
  double error = 0, runnerUp = 0;
};
// The best-matching frame of the strip at (x, y), and the error of the second best.
Match BestFrame(const Image& snapshot, float scale, const std::string& stripName, int nFrames, int x, int y,
                const Rect* skip = nullptr);

// A control's rectangle in the layout, and the best-matching frame of its strip there.
inline Rect RectOf(const ControlPlace& c) { return {c.x, c.y, c.Right(), c.Bottom()}; }
inline Match BestFrame(const Image& snapshot, float scale, const ControlPlace& c, const Rect* skip = nullptr) {
  return BestFrame(snapshot, scale, c.image->file, c.image->frames, c.x, c.y, skip);
}

// Mean absolute difference between the snapshot and the background image within r.
double BackgroundError(const Image& snapshot, float scale, const Rect& r);

}  // namespace framecheck
