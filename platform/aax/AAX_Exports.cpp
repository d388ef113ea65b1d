// The seven entry points of the library. Nothing else leaves it (exports.map), and no exception
// crosses it: every failure becomes a result code.
#include <mutex>
#include <new>

#include "ACFUnknown.h"
#include "AAX_Init.h"

namespace {

// Holds one reference taken by ACFStartup until the next ACFStartup or ACFShutdown releases it;
// the mutex guards the swap.
IACFUnknown* gHostServices = nullptr;
std::mutex gHostServicesMutex;

// result stays not-initialized unless the description call or one of its exception handlers
// overwrites it.
struct Registration {
  AAX_Result result = AAX_ERROR_NOT_INITIALIZED;
  AAX_SPluginDescription description;
  AAX_SCreationProcedures procedures;
};

const Registration& GetRegistration() {
  // A function-local static runs its initializer once even under concurrent first calls, so every
  // entry point sees the same result; a failure is kept and returned again, never retried.
  static const Registration registration = [] {
    Registration r;
    try {
      r.result = GetEffectDescriptions(&r.description, &r.procedures);
    } catch (const std::bad_alloc&) {
      r.result = AAX_ERROR_OUT_OF_MEMORY;
    } catch (...) {
      r.result = AAX_ERROR_NOT_INITIALIZED;
    }
    return r;
  }();
  return registration;
}

// One factory per creation procedure; they live as long as the library, so counting is moot.
class ClassFactory final : public IACFClassFactory {
 public:
  void SetProc(AAX_CreateObjectProc proc) { mProc = proc; }

  AAX_Result QueryInterface(AAX_CTypeID iid, void** outObject) override {
    if (!outObject) return AAX_ERROR_NULL_OBJECT;
    *outObject = nullptr;
    if (iid != IID_IACFUnknown && iid != IID_IACFClassFactory) return AAX_ERROR_NO_INTERFACE;
    *outObject = static_cast<IACFClassFactory*>(this);
    return AAX_SUCCESS;
  }
  // The factories live in a static array, so counting has no effect and both calls report 1.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

  AAX_Result CreateInstance(AAX_CTypeID iid, void** outObject) override {
    if (!outObject) return AAX_ERROR_NULL_OBJECT;
    *outObject = nullptr;
    if (!mProc) return AAX_ERROR_CREATION_FAILED;
    IACFUnknown* object = nullptr;
    try {
      // The creation function hands over one reference (count 1); a successful query raises it to
      // 2 and the release below brings it back to 1, now held by the host. On a failed query that
      // release drops the last reference.
      object = mProc();
    } catch (const std::bad_alloc&) {
      return AAX_ERROR_OUT_OF_MEMORY;
    } catch (...) {
      return AAX_ERROR_CREATION_FAILED;
    }
    if (!object) return AAX_ERROR_CREATION_FAILED;
    AAX_Result result = object->QueryInterface(iid, outObject);
    object->Release();  // the creator's reference; the query holds the host's
    if (result != AAX_SUCCESS) *outObject = nullptr;
    return result;
  }

 private:
  AAX_CreateObjectProc mProc = nullptr;
};

ClassFactory gFactories[AAX_SPluginDescription::kMaxProcedures];

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AAX_Result ACFStartup(IACFUnknown* hostServices) {
  std::lock_guard<std::mutex> guard(gHostServicesMutex);
  // AddRef comes before Release so that passing the pointer already held does not bring its count
  // to zero in between.
  if (hostServices) hostServices->AddRef();
  if (gHostServices) gHostServices->Release();
  gHostServices = hostServices;
  return AAX_SUCCESS;
}

// The argument is ignored; whatever ACFStartup stored is released.
__attribute__((visibility("default"))) AAX_Result ACFShutdown(IACFUnknown* hostServices) {
  (void)hostServices;
  std::lock_guard<std::mutex> guard(gHostServicesMutex);
  if (gHostServices) gHostServices->Release();
  gHostServices = nullptr;
  return AAX_SUCCESS;
}

__attribute__((visibility("default"))) AAX_Result ACFRegisterPlugin(IACFUnknown* hostServices,
                                                                     const AAX_SPluginDescription** outDescription) {
  (void)hostServices;
  if (!outDescription) return AAX_ERROR_NULL_OBJECT;
  *outDescription = nullptr;
  const Registration& r = GetRegistration();
  if (r.result != AAX_SUCCESS) return r.result;
  *outDescription = &r.description;
  return AAX_SUCCESS;
}

__attribute__((visibility("default"))) AAX_Result ACFRegisterComponent(IACFUnknown* hostServices, int32_t index,
                                                                        const AAX_SChannelConfiguration** outComponent) {
  (void)hostServices;
  if (!outComponent) return AAX_ERROR_NULL_OBJECT;
  *outComponent = nullptr;
  const Registration& r = GetRegistration();
  if (r.result != AAX_SUCCESS) return r.result;
  // index must lie in [0, numConfigurations): with 2 configurations, index 2 is rejected.
  if (index < 0 || index >= r.description.numConfigurations) return AAX_ERROR_INVALID_ARGUMENT;
  *outComponent = &r.description.configurations[index];
  return AAX_SUCCESS;
}

__attribute__((visibility("default"))) AAX_Result ACFGetClassFactory(IACFUnknown* hostServices, int32_t procedureID,
                                                                      IACFClassFactory** outFactory) {
  (void)hostServices;
  if (!outFactory) return AAX_ERROR_NULL_OBJECT;
  *outFactory = nullptr;
  const Registration& r = GetRegistration();
  if (r.result != AAX_SUCCESS) return r.result;
  if (procedureID < 0 || procedureID >= AAX_SPluginDescription::kMaxProcedures) return AAX_ERROR_INVALID_ARGUMENT;
  AAX_CreateObjectProc proc = r.procedures.create[procedureID];
  // A slot with no creation function is refused here, so a factory handed out has its mProc set.
  if (!proc) return AAX_ERROR_INVALID_ARGUMENT;
  static std::once_flag once;
  // The first call that gets this far fills all factories from the same registration; later calls,
  // from any thread, skip this and find them filled.
  std::call_once(once, [&r] {
    for (int i = 0; i < AAX_SPluginDescription::kMaxProcedures; ++i) gFactories[i].SetProc(r.procedures.create[i]);
  });
  *outFactory = &gFactories[procedureID];
  return AAX_SUCCESS;
}

__attribute__((visibility("default"))) AAX_Result ACFCanUnloadNow(IACFUnknown* hostServices) {
  (void)hostServices;
  // Counts CACFUnknown objects still constructed; the factories are not among them, so they never
  // hold unloading back.
  return CACFUnknown::LiveObjects() == 0 ? AAX_SUCCESS : AAX_RESULT_OBJECTS_ALIVE;
}

__attribute__((visibility("default"))) AAX_Result ACFGetSDKVersion(uint64_t* outVersion) {
  if (!outVersion) return AAX_ERROR_NULL_OBJECT;
  *outVersion = AAX_SDK_VERSION;
  return AAX_SUCCESS;
}

}  // extern "C"
