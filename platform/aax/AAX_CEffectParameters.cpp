/*
 * Gives the base objects their interface queries and ties the effect-parameters object to the
 * host's controller for the span between Initialize and Uninitialize.
 */
#include "AAX_CEffectParameters.h"

AAX_Result AAX_CEffectParameters::QueryInterface(AAX_CTypeID iid, void** outObject) {
  if (!outObject) return AAX_ERROR_NULL_OBJECT;
  *outObject = nullptr;
  // Both IDs yield the same pointer, and the added reference belongs to the caller, who must
  // release it.
  if (iid == IID_IACFUnknown || iid == IID_IACFEffectParameters) {
    *outObject = static_cast<AAX_IACFEffectParameters*>(this);
    AddRef();
    return AAX_SUCCESS;
  }
  return AAX_ERROR_NO_INTERFACE;
}

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* controller) {
  if (!controller) return AAX_ERROR_NULL_OBJECT;
  mController = controller;
  AAX_Result result = EffectInit();
  // A failed EffectInit leaves no controller behind, so Controller() returns null just as before
  // Initialize.
  if (result != AAX_SUCCESS) mController = nullptr;
  return result;
}

AAX_Result AAX_CEffectParameters::Uninitialize() {
  mController = nullptr;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::QueryInterface(AAX_CTypeID iid, void** outObject) {
  if (!outObject) return AAX_ERROR_NULL_OBJECT;
  *outObject = nullptr;
  if (iid == IID_IACFUnknown || iid == IID_IACFEffectGUI) {
    *outObject = static_cast<AAX_IACFEffectGUI*>(this);
    AddRef();
    return AAX_SUCCESS;
  }
  return AAX_ERROR_NO_INTERFACE;
}
