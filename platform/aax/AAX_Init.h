// What the library's entry points need from the framework's wrapper: the description of the
// plug-in and one creation function per creation procedure.
#pragma once

#include "AAX_Interfaces.h"

// Returns a new object holding one reference for the caller, or throws.
typedef IACFUnknown* (*AAX_CreateObjectProc)();

struct AAX_SCreationProcedures {
  AAX_CreateObjectProc create[AAX_SPluginDescription::kMaxProcedures] = {};  // by procedure ID
};

// Fills the description the host reads and the creation functions. Runs once per process,
// before any instance exists.
AAX_Result GetEffectDescriptions(AAX_SPluginDescription* outDescription, AAX_SCreationProcedures* outProcedures);

// The library's version of the format, as ACFGetSDKVersion reports it.
constexpr uint64_t AAX_SDK_VERSION = 0x0002000600000000ull;  // 2.6.0
// ACFCanUnloadNow: objects of the library are still alive.
constexpr AAX_Result AAX_RESULT_OBJECTS_ALIVE = 1;
