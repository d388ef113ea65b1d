/*
 * Gives the editor delegate its parameter list, its size bounds and its remembered editor state.
 * Values the host stores are queued by index and delivered at the display tick with the value held
 * then. The editor's width, height and scale go into the state chunk and come back out, and
 * implausible data is discarded.
 */
#include "IPlugEditorDelegate.h"

#include <algorithm>
#include <cmath>

namespace iplug {

namespace {

// A chunk is outside input: sizes and scales beyond these are no editor state at all.
constexpr int kLargestEditorDimension = 65536;
constexpr float kLargestEditorScale = 64.f;

// Zero is allowed for every field, because 0, 0, 0 is the record's "nothing remembered" state.
bool PlausibleEditorState(int width, int height, float scale) {
  return width >= 0 && width <= kLargestEditorDimension && height >= 0 &&
         height <= kLargestEditorDimension && std::isfinite(scale) && scale >= 0.f &&
         scale <= kLargestEditorScale;
}

}  // namespace

// Each index gets one IParam owned by the list. A negative count gives an empty list, because
// reserve uses 0 and the loop does not run.
IEditorDelegate::IEditorDelegate(int nParams) : mParamChangesFromAPI(nParams) {
  mParams.reserve(static_cast<size_t>(std::max(nParams, 0)));
  for (int i = 0; i < nParams; ++i) mParams.emplace_back(new IParam);
}

IEditorDelegate::~IEditorDelegate() = default;

void IEditorDelegate::OnUIOpen() {
  // Pushes every parameter's current normalised value to the editor's controls.
  for (int i = 0; i < NParams(); ++i) SendParameterValueFromDelegate(i, mParams[i]->GetNormalized(), true);
}

void IEditorDelegate::DeliverParameterValuesFromAPI() {
  // The value sent is the one the parameter holds at delivery, not at the moment the index was
  // pushed.
  mParamChangesFromAPI.Drain([this](int paramIdx) {
    SendParameterValueFromDelegate(paramIdx, mParams[paramIdx]->GetNormalized(), true);
  });
}

void IEditorDelegate::SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi) {
  // Bounds are ordered by min and max, so swapped arguments still give a valid range.
  mMinWidth = std::min(widthLo, widthHi);
  mMaxWidth = std::max(widthLo, widthHi);
  mMinHeight = std::min(heightLo, heightHi);
  mMaxHeight = std::max(heightLo, heightHi);
}

void IEditorDelegate::ConstrainEditorResize(int& width, int& height) const {
  // A maximum of 0, the default, leaves that axis unclamped. For example, with bounds 200..800 a
  // width of 1000 becomes 800.
  if (mMaxWidth > 0) width = std::clamp(width, mMinWidth, mMaxWidth);
  if (mMaxHeight > 0) height = std::clamp(height, mMinHeight, mMaxHeight);
}

bool IEditorDelegate::SerializeEditorState(IByteChunk& chunk) const {
  int32_t w = mRememberedWidth, h = mRememberedHeight;
  float s = mRememberedScale;
  // The write order (width, height, scale) must match the read order in UnserializeEditorState.
  chunk.Put(&w);
  chunk.Put(&h);
  chunk.Put(&s);
  return true;
}

int IEditorDelegate::UnserializeEditorState(const IByteChunk& chunk, int startPos) {
  int32_t w = 0, h = 0;
  float s = 0.f;
  int pos = startPos;
  // A field is read only while the position is good; after a short read every later field is 0.
  if (pos >= 0) { pos = chunk.Get(&w, pos); if (pos < 0) w = 0; }
  if (pos >= 0) { pos = chunk.Get(&h, pos); if (pos < 0) h = 0; }
  if (pos >= 0) { pos = chunk.Get(&s, pos); if (pos < 0) s = 0.f; }
  // One implausible field discards all three. For example, a width of 70000 with a good height and
  // scale still leaves 0, 0, 0.
  if (!PlausibleEditorState(w, h, s)) { w = 0; h = 0; s = 0.f; }
  mRememberedWidth = w;
  mRememberedHeight = h;
  mRememberedScale = s;
  // Returns the position after the last read, or the negative result of a short read, so the
  // caller can read on or detect the failure.
  return pos;
}

}  // namespace iplug
