// A state chunk file as the commands read it (`state --in`, `--compare`, `--state-in`), and what
// they say about one that is not a whole chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PluginHost.h"

namespace veska {

// Far more than any chunk the plug-in writes (92 bytes): room for a later, larger state, while a
// wrong file (audio, a device) is refused after reading this much and no more.
inline constexpr size_t kMaxStateFileBytes = 65536;

// The whole file; HostError naming it when it cannot be read or is longer than
// kMaxStateFileBytes.
std::vector<uint8_t> ReadStateFile(const std::string& path);

// What a restore takes from a chunk of `size` bytes when a full one has `full`: the editor part
// and the parameter values in order, each only when all its bytes are there (the first value cut
// short reads as 0). Empty for a full-sized chunk.
std::string PartialStateNote(size_t size, size_t full);

// Notes "PATH is N bytes, not a full state ..." before `data` is restored into the instance.
void NotePartialRestore(const std::string& path, const std::vector<uint8_t>& data, const PluginInstance& instance);

}  // namespace veska
