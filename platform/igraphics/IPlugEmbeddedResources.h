// Files compiled into a module under upper-case names ("BG@2X.PNG", "ROBOTO-REGULAR.TTF").
// A module that embeds files defines the table below (C linkage, hidden visibility); the
// graphics layer finds it through the module handle that the library's load entry stores.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct IPlugEmbeddedResource {
  const char* name;           // upper-case file name with its scale suffix
  const unsigned char* data;
  unsigned long size;
};

// Defined by the module that embeds files; declared weak so that a module without any links.
extern const struct IPlugEmbeddedResource iplug_embedded_resources[] __attribute__((weak));
extern const int iplug_embedded_resource_count __attribute__((weak));

#ifdef __cplusplus
}
#endif
