// Veska instances made in-process through the factory, released through the host's interface.
#pragma once

#include <memory>

#include "PluginHost.h"
#include "Veska.h"

struct ReleaseThroughHost {
  void operator()(Veska* v) const {
    if (v) static_cast<AAX_IACFEffectParameters*>(v)->Release();
  }
};
using VeskaPtr = std::unique_ptr<Veska, ReleaseThroughHost>;

inline VeskaPtr NewVeska() { return VeskaPtr(static_cast<Veska*>(MakePlug(iplug::InstanceInfo{}))); }

// An instance as the host sees it after initialisation, with the controller it reports to.
struct HostedVeska {
  veska::HostController controller;
  VeskaPtr plug = NewVeska();
  AAX_IACFEffectParameters* params = static_cast<AAX_IACFEffectParameters*>(plug.get());
  HostedVeska() { params->Initialize(&controller); }
  ~HostedVeska() { params->Uninitialize(); }
};
