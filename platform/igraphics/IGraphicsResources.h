// Files embedded in a module (IPlugEmbeddedResources.h), found through a module handle.
#pragma once

#include <cstddef>
#include <string>

namespace iplug {
namespace igraphics {

// The handle of the loaded module (library or program) that contains the address: its base
// address. Null when the address lies in no module. A library's load entry stores this for its
// graphics objects.
void* GetModuleHandleForAddress(const void* address);

// Looks the upper-case name up in the module's table. Without a module the host program is
// searched. False, with nothing written, when the module embeds no such file.
bool FindEmbeddedResource(void* module, const char* name, const unsigned char** outData, size_t* outSize);

// "Roboto-Regular.ttf" -> "ROBOTO-REGULAR.TTF"; with a scale above 1, "BG.png" -> "BG@2X.PNG".
std::string EmbeddedResourceName(const char* fileName, int scale = 1);

}  // namespace igraphics
}  // namespace iplug
