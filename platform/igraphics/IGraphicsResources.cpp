/*
 * Finds a file embedded in a loaded module by searching that module's table of named byte blocks.
 * A module is named by its base address, as GetModuleHandleForAddress returns it. TableOf turns
 * that address into a table in one of three ways. It uses the table linked into this module when
 * the address is this module's, the host program's exported table when no module is given, and
 * otherwise any other loaded object, found by walking the program headers and reopening it by
 * path. Names are compared exactly, so callers build them with EmbeddedResourceName.
 */
#include "IGraphicsResources.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <cstring>

#include "IPlugEmbeddedResources.h"

namespace iplug {
namespace igraphics {

namespace {

// An entry array and its length; a default Table, with count 0, means nothing is embedded.
struct Table {
  const IPlugEmbeddedResource* entries = nullptr;
  int count = 0;
};

// Input is the base to look for; output is the matching object's path and whether one matched.
struct FindByBase {
  const void* base;
  std::string name;
  bool found;
};

// Called by dl_iterate_phdr for each loaded object. It rebuilds a base address as load bias plus
// the lowest PT_LOAD address rounded down to 4 KiB: bias 0x7f0000 with a first segment at 0x1234
// gives 0x7f1000. Returning 1 stops the walk.
int MatchBase(struct dl_phdr_info* info, size_t, void* data) {
  FindByBase* f = static_cast<FindByBase*>(data);
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest) lowest = info->dlpi_phdr[i].p_vaddr;
  if (lowest == UINTPTR_MAX) return 0;
  const void* base = reinterpret_cast<const void*>(info->dlpi_addr + (lowest & ~uintptr_t(0xfff)));
  if (base != f->base) return 0;
  f->name = info->dlpi_name ? info->dlpi_name : "";
  f->found = true;
  return 1;
}

// Reads the exported table and count by symbol name; a missing symbol or a count of zero or less
// leaves the table empty.
Table TableFromHandle(void* dl) {
  Table t;
  if (!dl) return t;
  auto entries = static_cast<const IPlugEmbeddedResource*>(dlsym(dl, "iplug_embedded_resources"));
  auto count = static_cast<const int*>(dlsym(dl, "iplug_embedded_resource_count"));
  if (entries && count && *count > 0) {
    t.entries = entries;
    t.count = *count;
  }
  return t;
}

Table TableOf(void* module) {
  if (!module) {
    // No handle: only what the host program itself exports can be found.
    void* self = dlopen(nullptr, RTLD_LAZY);
    Table t = TableFromHandle(self);
    if (self) dlclose(self);
    return t;
  }
  // The table linked into this very module: hidden, so it is reached directly, not by name.
  if (&iplug_embedded_resources != nullptr && &iplug_embedded_resource_count != nullptr) {
    Dl_info info;
    // The local table's own address is resolved to its module, and it is used only when that
    // module is the one asked for.
    if (dladdr(static_cast<const void*>(iplug_embedded_resources), &info) && info.dli_fbase == module)
      return Table{iplug_embedded_resources, iplug_embedded_resource_count};
  }
  // Another loaded module, by the table it exports.
  FindByBase f{module, {}, false};
  dl_iterate_phdr(MatchBase, &f);
  if (!f.found) return Table{};
  // RTLD_NOLOAD only finds an object that is already loaded, so no module is brought in; an empty
  // path, which is the main program's, opens the program itself.
  void* dl = dlopen(f.name.empty() ? nullptr : f.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  Table t = TableFromHandle(dl);
  if (dl) dlclose(dl);
  return t;
}

}  // namespace

void* GetModuleHandleForAddress(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

bool FindEmbeddedResource(void* module, const char* name, const unsigned char** outData, size_t* outSize) {
  if (!name || !outData || !outSize) return false;
  const Table t = TableOf(module);
  for (int i = 0; i < t.count; ++i) {
    const IPlugEmbeddedResource& r = t.entries[i];
    // Entries with a null name or null data are skipped, and the first exact match wins.
    if (r.name && r.data && std::strcmp(r.name, name) == 0) {
      *outData = r.data;
      *outSize = r.size;
      return true;
    }
  }
  return false;
}

std::string EmbeddedResourceName(const char* fileName, int scale) {
  std::string s = fileName ? fileName : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (scale > 1) {
    const size_t dot = s.find_last_of('.');
    const std::string suffix = "@" + std::to_string(scale) + "X";
    if (dot == std::string::npos) s += suffix;
    else s.insert(dot, suffix);
  }
  return s;
}

}  // namespace igraphics
}  // namespace iplug
