// Whole-file reading and writing for the command-line host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska {

// Reads a whole file; throws HostError naming the file when it cannot.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Writes to a temporary file beside path and renames it into place once complete, so a failure
// never leaves a partial file under the target's name. Throws HostError naming the file.
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace veska
