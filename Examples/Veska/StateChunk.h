// The state chunk's layout, the one place it is written down. The host stores the chunk and gives
// it back byte for byte, so this is a persisted format: chunks already saved must stay readable.
//
//   offset  size  field
//        0     4  editor width, int32
//        4     4  editor height, int32
//        8     4  editor scale, float
//   12 + 8i    8  value of parameter i (i = 0 ... 9), double, in the parameter's own units
//
// 92 bytes, little-endian, nothing before, between or after the fields. The plug-in writes and
// reads it through the framework's editor and parameter parts; `veska state`, `veska editor` and
// the tests look inside it through the helpers below. Plain facts only, with no plug-in or
// framework class, so that the host can use it and still reach the plug-in only through the
// format's interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The helpers copy the fields as they lie in memory, which is the chunk's order only here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state chunk is little-endian");

namespace veska_state {

constexpr size_t kWidthOffset = 0;
constexpr size_t kHeightOffset = 4;
constexpr size_t kScaleOffset = 8;
constexpr size_t kEditorBytes = 12;

constexpr int kParamCount = 10;
constexpr size_t kParamBytes = sizeof(double);
constexpr size_t ParamOffset(int paramIdx) { return kEditorBytes + kParamBytes * static_cast<size_t>(paramIdx); }

constexpr size_t kStateBytes = ParamOffset(kParamCount);

// The editor part: the size in unscaled pixels and the draw scale; all zero when no editor size
// has been set.
struct EditorPart {
  int32_t width = 0, height = 0;
  float scale = 0.f;
};

// `data` holds at least kEditorBytes bytes.
inline EditorPart ReadEditorPart(const uint8_t* data) {
  EditorPart e;
  std::memcpy(&e.width, data + kWidthOffset, sizeof e.width);
  std::memcpy(&e.height, data + kHeightOffset, sizeof e.height);
  std::memcpy(&e.scale, data + kScaleOffset, sizeof e.scale);
  return e;
}

inline void WriteEditorPart(uint8_t* data, const EditorPart& e) {
  std::memcpy(data + kWidthOffset, &e.width, sizeof e.width);
  std::memcpy(data + kHeightOffset, &e.height, sizeof e.height);
  std::memcpy(data + kScaleOffset, &e.scale, sizeof e.scale);
}

// `data` holds at least ParamOffset(paramIdx) + kParamBytes bytes.
inline double ReadParam(const uint8_t* data, int paramIdx) {
  double value;
  std::memcpy(&value, data + ParamOffset(paramIdx), sizeof value);
  return value;
}

inline void WriteParam(uint8_t* data, int paramIdx, double value) {
  std::memcpy(data + ParamOffset(paramIdx), &value, sizeof value);
}

}  // namespace veska_state
