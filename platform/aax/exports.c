/* The library's entry points are defined in AAX_Exports.cpp with C linkage and default
 * visibility; exports.map keeps every other symbol inside the library. This file is the
 * shared library's own source, so that the static archives supply everything else. */
typedef int veska_exports_unit;
