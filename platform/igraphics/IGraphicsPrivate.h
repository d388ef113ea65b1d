// What the graphics object's sources share: the loaded font, and how a colour and a blend
// become cairo's source, operator and weight.
#pragma once

#include <cairo.h>
#include <stb_truetype.h>

#include <algorithm>
#include <vector>

#include "IGraphics.h"

namespace iplug {
namespace igraphics {

struct IGraphics::Font {
  std::vector<unsigned char> data;
  stbtt_fontinfo info;
};

inline void SetSourceColor(cairo_t* cr, const IColor& c) {
  cairo_set_source_rgba(cr, std::clamp(c.R, 0, 255) / 255.0, std::clamp(c.G, 0, 255) / 255.0,
                        std::clamp(c.B, 0, 255) / 255.0, std::clamp(c.A, 0, 255) / 255.0);
}

inline cairo_operator_t OperatorFor(const IBlend* b) {
  if (!b) return CAIRO_OPERATOR_OVER;
  switch (b->mMethod) {
    case EBlend::Clobber: return CAIRO_OPERATOR_SOURCE;
    case EBlend::SrcIn: return CAIRO_OPERATOR_IN;
    case EBlend::SrcOut: return CAIRO_OPERATOR_OUT;
    case EBlend::SrcAtop: return CAIRO_OPERATOR_ATOP;
    case EBlend::DstOver: return CAIRO_OPERATOR_DEST_OVER;
    case EBlend::DstIn: return CAIRO_OPERATOR_DEST_IN;
    case EBlend::DstOut: return CAIRO_OPERATOR_DEST_OUT;
    case EBlend::DstAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case EBlend::Add: return CAIRO_OPERATOR_ADD;
    case EBlend::XOR: return CAIRO_OPERATOR_XOR;
    default: return CAIRO_OPERATOR_OVER;
  }
}

inline float WeightOf(const IBlend* b) { return b ? b->mWeight : 1.f; }

}  // namespace igraphics
}  // namespace iplug
