// The framework's byte chunk: a growable byte buffer written at its end and read from a position.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace iplug {

class IByteChunk {
 public:
  // Appends size bytes; returns the new byte count.
  int PutBytes(const void* data, int size) {
    if (size <= 0) return Size();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + size);
    return Size();
  }

  // Reads size bytes at startPos. Returns the position after them, or -1 when the position is
  // negative or the bytes do not lie wholly within the data (then nothing is written to out).
  int GetBytes(void* out, int size, int startPos) const {
    if (startPos < 0 || size < 0) return -1;
    if (static_cast<int64_t>(startPos) + size > static_cast<int64_t>(mBytes.size())) return -1;
    if (size > 0) memcpy(out, mBytes.data() + startPos, static_cast<size_t>(size));
    return startPos + size;
  }

  template <class T>
  int Put(const T* value) { return PutBytes(value, static_cast<int>(sizeof(T))); }

  template <class T>
  int Get(T* value, int startPos) const { return GetBytes(value, static_cast<int>(sizeof(T)), startPos); }

  int Size() const { return static_cast<int>(mBytes.size()); }
  void Resize(int size) { mBytes.resize(size > 0 ? static_cast<size_t>(size) : 0); }
  void Clear() { mBytes.clear(); }
  uint8_t* GetData() { return mBytes.data(); }
  const uint8_t* GetData() const { return mBytes.data(); }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace iplug
