// The library's effect-parameters base: reference counting, interface queries, the host's
// controller and the host's own master-bypass parameter. The framework's wrapper supplies the rest.
#pragma once

#include <atomic>

#include "ACFUnknown.h"
#include "AAX_Interfaces.h"

#define AAX_MASTER_BYPASS_ID "MasterBypassID"

class AAX_CEffectParameters : public AAX_IACFEffectParameters, public CACFUnknown {
 public:
  AAX_CEffectParameters() = default;
  ~AAX_CEffectParameters() override = default;

  AAX_Result QueryInterface(AAX_CTypeID iid, void** outObject) override;
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }

  // Stores the controller, then lets the effect set itself up (EffectInit).
  AAX_Result Initialize(AAX_IController* controller) override;
  AAX_Result Uninitialize() override;

  AAX_IController* Controller() const noexcept { return mController; }
  bool IsMasterBypassed() const noexcept { return mMasterBypass.load(std::memory_order_relaxed); }

 protected:
  // Initialize's thread, never the audio thread; may allocate.
  virtual AAX_Result EffectInit() { return AAX_SUCCESS; }
  void SetMasterBypass(bool bypassed) { mMasterBypass.store(bypassed, std::memory_order_relaxed); }

 private:
  AAX_IController* mController = nullptr;
  std::atomic<bool> mMasterBypass{false};
};

// The library's editor base (creation procedure 1): reference counting and interface queries.
class AAX_CEffectGUI : public AAX_IACFEffectGUI, public CACFUnknown {
 public:
  AAX_Result QueryInterface(AAX_CTypeID iid, void** outObject) override;
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
};
