/*
 * Reads a state chunk file within a fixed byte cap and, before a restore, words a note on how much
 * of a short or long chunk the plug-in will take. NotePartialRestore compares the file's size with
 * the size of the instance's own current chunk and hands the text from PartialStateNote to Note,
 * which is skipped when the sizes match.
 */
#include "StateFile.h"

#include <algorithm>

#include "FileUtil.h"
#include "HostError.h"
#include "Messages.h"
#include "StateChunk.h"

namespace veska {

std::vector<uint8_t> ReadStateFile(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path, kMaxStateFileBytes);
  // Anything returned beyond the cap is refused rather than restored, and the message gives the
  // real chunk size for comparison.
  if (bytes.size() > kMaxStateFileBytes)
    throw HostError(path + ": is not a state file: it holds more than " + std::to_string(kMaxStateFileBytes) +
                    " bytes, where a state chunk has " + std::to_string(veska_state::kStateBytes));
  return bytes;
}

std::string PartialStateNote(size_t size, size_t full) {
  using veska_state::kEditorBytes;
  using veska_state::kParamBytes;
  using veska_state::kParamCount;
  if (size == full) return "";
  std::string what = "is " + std::to_string(size) + " bytes, not a full state of " + std::to_string(full) + ": ";
  if (size < kEditorBytes) return what + "too short even for the editor part; nothing of it was restored";
  // The editor part is counted only when all of it is there, then each whole parameter value after
  // it. For example, kEditorBytes + 2*kParamBytes + 1 bytes gives 2 values, and the stray byte
  // starts a third value that is cut short. The min keeps an over-long chunk at kParamCount.
  const size_t values = std::min<size_t>((size - kEditorBytes) / kParamBytes, kParamCount);
  what += "restored the editor part and " + std::to_string(values) + " of " + std::to_string(kParamCount) +
          " parameter values";
  if (values < static_cast<size_t>(kParamCount))
    what += " (the next one reads as 0, the rest keep their values)";
  else
    what += " (the last " + std::to_string(size - full) + " bytes are ignored)";
  return what;
}

void NotePartialRestore(const std::string& path, const std::vector<uint8_t>& data, const PluginInstance& instance) {
  // The full size comes from the loaded instance's current chunk, so the note follows whatever
  // size that plug-in writes.
  const std::string partial = PartialStateNote(data.size(), instance.GetChunk().size());
  if (!partial.empty()) Note(path + " " + partial);
}

}  // namespace veska
