// A module that embeds files the way a plug-in library does, except that its table is exported
// and filled at run time, so that tests can put their own generated images in it.
#include <string>
#include <vector>

extern "C" {

struct FixtureResource {
  const char* name;
  const unsigned char* data;
  unsigned long size;
};

constexpr int kMaxFixtures = 64;

__attribute__((visibility("default"))) FixtureResource iplug_embedded_resources[kMaxFixtures];
__attribute__((visibility("default"))) int iplug_embedded_resource_count = 0;

__attribute__((visibility("default"))) int FixtureAddResource(const char* name, const unsigned char* data,
                                                              unsigned long size) {
  static std::string names[kMaxFixtures];
  static std::vector<unsigned char> blobs[kMaxFixtures];
  if (iplug_embedded_resource_count >= kMaxFixtures) return -1;
  const int i = iplug_embedded_resource_count;
  names[i] = name;
  blobs[i].assign(data, data + size);
  iplug_embedded_resources[i] = {names[i].c_str(), blobs[i].data(), size};
  iplug_embedded_resource_count = i + 1;
  return i;
}
}
