// The format's basic types and result codes, shared by the plug-in and every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef int32_t AAX_Result;
typedef uint32_t AAX_CTypeID;  // four-character code, first character in the most significant byte
typedef uint8_t AAX_CBoolean;
typedef const char* AAX_CParamID;

enum AAX_EError : AAX_Result {
  AAX_SUCCESS = 0,
  AAX_ERROR_INVALID_PARAMETER_ID = -20001,
  AAX_ERROR_INVALID_ARGUMENT = -20002,
  AAX_ERROR_NULL_OBJECT = -20004,
  AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
  AAX_ERROR_INVALID_CHUNK_ID = -20007,
  AAX_ERROR_NO_INTERFACE = -20008,
  AAX_ERROR_CREATION_FAILED = -20009,
  AAX_ERROR_OUT_OF_MEMORY = -20010,
  AAX_ERROR_NOT_INITIALIZED = -20011,
  AAX_ERROR_UNSUPPORTED = -20012,
  AAX_ERROR_BUFFER_TOO_SMALL = -20013,
  AAX_ERROR_INVALID_VIEW = -20014,
};

constexpr AAX_CTypeID AAX_FourCC(char a, char b, char c, char d) {
  return (AAX_CTypeID(uint8_t(a)) << 24) | (AAX_CTypeID(uint8_t(b)) << 16) |
         (AAX_CTypeID(uint8_t(c)) << 8) | AAX_CTypeID(uint8_t(d));
}

// Writes the four characters of a code and a terminating zero into out (5 bytes).
inline void AAX_FourCCToString(AAX_CTypeID id, char out[5]) {
  out[0] = char((id >> 24) & 0xff);
  out[1] = char((id >> 16) & 0xff);
  out[2] = char((id >> 8) & 0xff);
  out[3] = char(id & 0xff);
  out[4] = 0;
}

// Copies a zero-terminated text into a fixed field, always terminating it.
// Returns false when the text had to be cut.
inline bool AAX_CopyText(char* dst, size_t capacity, const char* src) {
  if (!dst || capacity == 0) return false;
  if (!src) src = "";
  size_t n = strnlen(src, capacity);
  bool fits = n < capacity;
  if (!fits) n = capacity - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
  return fits;
}

struct AAX_Point {
  float vert = 0.f;  // height
  float horz = 0.f;  // width
};

// A host's chunk record: the host owns fData and its capacity; the plug-in fills fSize bytes.
struct AAX_SPlugInChunk {
  AAX_CTypeID fChunkID = 0;
  uint32_t fSize = 0;      // bytes of data held
  uint32_t fCapacity = 0;  // bytes fData can hold
  uint8_t* fData = nullptr;
};

// Modifier bits passed with mouse events and to the host's press handling.
enum AAX_EModifiers : uint32_t {
  AAX_eModifiers_None = 0,
  AAX_eModifiers_Shift = 1u << 0,
  AAX_eModifiers_Control = 1u << 1,
  AAX_eModifiers_Option = 1u << 2,
  AAX_eModifiers_Command = 1u << 3,
  AAX_eModifiers_SecondaryButton = 1u << 4,
};
