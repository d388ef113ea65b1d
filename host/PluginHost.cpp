/*
 * Hosts the plug-in through its exported entry points. PluginLibrary either opens the library with
 * dlopen or takes linked-in entry points, then starts the plug-in and reads its description and
 * channel configurations. PluginInstance gets the effect-parameters object, and optionally an
 * editor, from the library's class factory. It initialises them with its own HostController and
 * lists the parameters. The controller records what the plug-in posts back under a mutex, while
 * latency goes through atomics. An instance holds a reference to its library and creates objects
 * through it, so the library must outlive it.
 */
#include "PluginHost.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "HostError.h"

namespace veska {

std::string ProgramPath() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so it gets one byte less than the buffer and n marks where to
  // put it.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    return buf;
  }
  // Without /proc (a container, a chroot), the name the program was started by, which the
  // kernel hands over with it; veska never changes its folder, so a relative one still holds.
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  // realpath makes the start name absolute in buf; a missing AT_EXECFN or a failed realpath gives
  // an empty string, which DefaultPluginPath treats as unknown.
  return started && realpath(started, buf) ? buf : "";
}

std::string DefaultPluginPath() {
  const std::string exe = ProgramPath();
  // A bare name, which PluginLibrary loads as "./Veska.aaxplugin" from the current folder.
  if (exe.empty()) return "Veska.aaxplugin";
  size_t slash = exe.rfind('/');
  // E.g. /opt/veska/bin/veska gives /opt/veska/bin and /opt/veska/bin/Veska.aaxplugin.
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  const std::string beside = dir + "/Veska.aaxplugin";
#ifdef VESKA_PLUGIN_FROM_BIN
  // Installed, the library lies in its own folder under lib/, found from the program's folder.
  const std::string installed = dir + "/" VESKA_PLUGIN_FROM_BIN "/Veska.aaxplugin";
  // The installed place wins only when nothing lies beside the program and it exists; otherwise
  // the path beside is returned even if missing, so the load error names it.
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return beside;
}

std::string FourCCText(AAX_CTypeID id) {
  char text[5];
  // text is taken to hold four characters and a terminator; bytes outside printable ASCII become
  // '?', so an ID cannot put control bytes into a message.
  AAX_FourCCToString(id, text);
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) > 0x7e) text[i] = '?';
  return text;
}

std::string ResultText(AAX_Result result) {
  switch (result) {
    case AAX_SUCCESS: return "0 (success)";
    case AAX_ERROR_INVALID_PARAMETER_ID: return "-20001 (invalid parameter ID)";
    case AAX_ERROR_INVALID_ARGUMENT: return "-20002 (invalid argument)";
    case AAX_ERROR_NULL_OBJECT: return "-20004 (null object)";
    case AAX_ERROR_INVALID_CHUNK_INDEX: return "-20006 (invalid chunk index)";
    case AAX_ERROR_INVALID_CHUNK_ID: return "-20007 (invalid chunk ID)";
    case AAX_ERROR_NO_INTERFACE: return "-20008 (no interface)";
    case AAX_ERROR_CREATION_FAILED: return "-20009 (creation failed)";
    case AAX_ERROR_OUT_OF_MEMORY: return "-20010 (out of memory)";
    case AAX_ERROR_NOT_INITIALIZED: return "-20011 (not initialised)";
    case AAX_ERROR_UNSUPPORTED: return "-20012 (unsupported)";
    case AAX_ERROR_BUFFER_TOO_SMALL: return "-20013 (buffer too small)";
    case AAX_ERROR_INVALID_VIEW: return "-20014 (invalid view)";
    // Codes not listed show as the bare number.
    default: return std::to_string(result);
  }
}

// ---------------------------------------------------------------------------------------------

PluginLibrary::PluginLibrary(const std::string& path, bool unloadWhenDone) : mPath(path), mUnload(unloadWhenDone) {
  // Checked first so a missing file gets a plain message rather than dlerror's text.
  if (access(path.c_str(), F_OK) != 0) throw HostError(path + ": plug-in library not found");
  // A name without a slash would be searched along the library path, which could load some
  // other library than the file named; make it a path.
  const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps a library's exit handlers past dlclose and runs them at process exit,
  // into unmapped code: under it the library stays mapped until the process ends.
  mHandle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#else
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
  // mid-render; RTLD_LOCAL keeps the plug-in's symbols out of later lookups.
  mHandle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (!mHandle) {
    const char* err = dlerror();
    throw HostError(path + ": cannot load plug-in library: " + (err ? err : "unknown error"));
  }
  // A throwing constructor gets no destructor call, so each missing entry point closes the handle
  // itself before throwing.
  auto sym = [this](const char* name) {
    void* p = dlsym(mHandle, name);
    if (!p) {
      dlclose(mHandle);
      mHandle = nullptr;
      throw HostError(mPath + ": not a plug-in library (no entry point " + name + ")");
    }
    return p;
  };
  // Looked up in this order; the first missing one is named in the error.
  mEntry.startup = reinterpret_cast<ACFStartupProc>(sym("ACFStartup"));
  mEntry.shutdown = reinterpret_cast<ACFShutdownProc>(sym("ACFShutdown"));
  mEntry.registerPlugin = reinterpret_cast<ACFRegisterPluginProc>(sym("ACFRegisterPlugin"));
  mEntry.registerComponent = reinterpret_cast<ACFRegisterComponentProc>(sym("ACFRegisterComponent"));
  mEntry.getClassFactory = reinterpret_cast<ACFGetClassFactoryProc>(sym("ACFGetClassFactory"));
  mEntry.canUnloadNow = reinterpret_cast<ACFCanUnloadNowProc>(sym("ACFCanUnloadNow"));
  mEntry.getSDKVersion = reinterpret_cast<ACFGetSDKVersionProc>(sym("ACFGetSDKVersion"));
  // Reached only once all seven are found; Start is shared with the linked-in constructor.
  Start();
}

PluginLibrary::PluginLibrary(const EntryPoints& linked, const std::string& name) : mPath(name), mEntry(linked) {
  Start();
}

void PluginLibrary::Start() {
  // registerPlugin runs only after a successful startup; a null description counts as failure even
  // on success, since Description() dereferences it.
  AAX_Result r = mEntry.startup(nullptr);
  if (r == AAX_SUCCESS) r = mEntry.registerPlugin(nullptr, &mDescription);
  if (r != AAX_SUCCESS || !mDescription) {
    // Shutdown is called even when startup itself failed; the handle is closed here because the
    // destructor will not run.
    mEntry.shutdown(nullptr);
    if (mHandle) dlclose(mHandle);
    mHandle = nullptr;
    throw HostError(mPath + ": plug-in registration failed: " + ResultText(r));
  }
  // Configurations are asked for by index from 0 until an error or a null result; each is copied
  // into mComponents.
  for (int32_t i = 0;; ++i) {
    const AAX_SChannelConfiguration* c = nullptr;
    if (mEntry.registerComponent(nullptr, i, &c) != AAX_SUCCESS || !c) break;
    mComponents.push_back(*c);
  }
  mEntry.getSDKVersion(&mSDKVersion);
  // Set last, so the destructor shuts down only a library whose Start completed.
  mStarted = true;
}

PluginLibrary::~PluginLibrary() {
  // A library whose Start threw was already shut down and closed there.
  if (!mStarted) return;
  mEntry.shutdown(nullptr);
  // By default the handle stays open and the library mapped.
  if (mUnload && mHandle) dlclose(mHandle);
}

AAX_Result PluginLibrary::CreateObject(int32_t procedureID, AAX_CTypeID iid, void** outObject) const {
  *outObject = nullptr;
  IACFClassFactory* factory = nullptr;
  AAX_Result r = mEntry.getClassFactory(nullptr, procedureID, &factory);
  if (r != AAX_SUCCESS) return r;
  if (!factory) return AAX_ERROR_NULL_OBJECT;
  r = factory->CreateInstance(iid, outObject);
  // The factory is released whatever CreateInstance returned; the created object belongs to the
  // caller.
  factory->Release();
  return r;
}

// Readiness is the result code itself: only success means yes.
bool PluginLibrary::CanUnloadNow() const { return mEntry.canUnloadNow(nullptr) == AAX_SUCCESS; }

// ---------------------------------------------------------------------------------------------

AAX_Result HostController::GetSampleRate(double* outRate) const noexcept {
  if (!outRate) return AAX_ERROR_NULL_OBJECT;
  *outRate = mSampleRate;
  return AAX_SUCCESS;
}

AAX_Result HostController::SetSignalLatency(int32_t samples) noexcept {
  // Relaxed atomics, as the audio thread may call this; the counter shows that a report came even
  // when the value did not change.
  mLatency.store(samples, std::memory_order_relaxed);
  mLatencyReports.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}

AAX_Result HostController::GetSignalLatency(int32_t* outSamples) const noexcept {
  if (!outSamples) return AAX_ERROR_NULL_OBJECT;
  *outSamples = Latency();
  return AAX_SUCCESS;
}

void HostController::Record(const char* what, AAX_CParamID id, double value) {
  std::lock_guard<std::mutex> guard(mMutex);
  // A null ID is kept as an empty string, as std::string cannot be built from null.
  mCalls.push_back({what, id ? id : "", value});
}

AAX_Result HostController::ParameterUpdated(AAX_CParamID id, double normalized) {
  // Each notification is only recorded and answered with success; nothing acts on the change here.
  Record("updated", id, normalized);
  return AAX_SUCCESS;
}

AAX_Result HostController::PostTouchRequest(AAX_CParamID id) {
  Record("touch", id, 0.0);
  return AAX_SUCCESS;
}

AAX_Result HostController::PostSetValueRequest(AAX_CParamID id, double normalized) {
  Record("set", id, normalized);
  return AAX_SUCCESS;
}

AAX_Result HostController::PostReleaseRequest(AAX_CParamID id) {
  Record("release", id, 0.0);
  return AAX_SUCCESS;
}

AAX_Result HostController::ViewSizeChanged(AAX_Point size) {
  std::lock_guard<std::mutex> guard(mMutex);
  mViewSize = size;
  return AAX_SUCCESS;
}

AAX_Point HostController::ViewSize() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mViewSize;
}

std::vector<HostController::Call> HostController::TakeCalls() {
  std::lock_guard<std::mutex> guard(mMutex);
  std::vector<Call> calls;
  // Swapping under the lock hands over every recorded call and leaves the list empty, so each call
  // is taken once.
  calls.swap(mCalls);
  return calls;
}

// ---------------------------------------------------------------------------------------------

PluginInstance::PluginInstance(const PluginLibrary& library, double sampleRate, bool withEditor)
    : mLibrary(library), mController(sampleRate) {
  void* object = nullptr;
  AAX_Result r = library.CreateObject(AAX_eProcedure_EffectParameters, IID_IACFEffectParameters, &object);
  // A success that yields a null object is a failure too.
  if (r != AAX_SUCCESS || !object) throw HostError("cannot create a plug-in instance: " + ResultText(r));
  mParams = static_cast<AAX_IACFEffectParameters*>(object);
  try {
    // From here on a failure must release the object in the catch below, as the destructor will
    // not run.
    r = mParams->Initialize(&mController);
    if (r != AAX_SUCCESS) throw HostError("cannot initialise the plug-in instance: " + ResultText(r));
    int32_t n = 0;
    mParams->GetNumberOfParameters(&n);
    for (int32_t i = 0; i < n; ++i) {
      HostParameter p;
      char id[64];
      // A parameter whose ID (at most 64 bytes) or info cannot be read is left out rather than
      // failing, so Parameters() may hold fewer than n entries.
      if (mParams->GetParameterIDFromIndex(i, id, sizeof id) != AAX_SUCCESS) continue;
      p.id = id;
      if (mParams->GetParameterInfo(id, &p.info) != AAX_SUCCESS) continue;
      mParameters.push_back(p);
    }
    // The first chunk ID becomes the default for the chunk calls; the result is not checked, and
    // mChunkID starts at 0.
    mParams->GetChunkIDFromIndex(0, &mChunkID);
    if (withEditor) {
      r = library.CreateObject(AAX_eProcedure_EffectGUI, IID_IACFEffectGUI, &object);
      if (r != AAX_SUCCESS || !object) throw HostError("cannot create the plug-in's editor: " + ResultText(r));
      mEditor = static_cast<AAX_IACFEffectGUI*>(object);
      // The editor is bound to the parameters object, which is already initialised by now.
      r = mEditor->Initialize(mParams);
      if (r != AAX_SUCCESS) throw HostError("cannot bind the plug-in's editor: " + ResultText(r));
    }
  } catch (...) {
    // Undone in reverse order: the editor first, then the parameters object is uninitialised and
    // released; the exception then goes on to the caller.
    if (mEditor) mEditor->Release();
    mParams->Uninitialize();
    mParams->Release();
    throw;
  }
}

PluginInstance::~PluginInstance() {
  if (mEditor) {
    // The view container is cleared before Uninitialize, and the editor goes before the parameters
    // object it is bound to.
    mEditor->SetViewContainer(nullptr);
    mEditor->Uninitialize();
    mEditor->Release();
  }
  mParams->Uninitialize();
  mParams->Release();
}

const HostParameter* PluginInstance::FindByID(const std::string& id) const {
  for (const HostParameter& p : mParameters)
    if (p.id == id) return &p;
  return nullptr;
}

void PluginInstance::Prepare(const AAX_SRenderSetup& setup) {
  // Set before PrepareRender so a plug-in asking GetSampleRate while preparing gets the new rate.
  mController.SetSampleRate(setup.sampleRate);
  AAX_Result r = mParams->PrepareRender(&setup);
  if (r != AAX_SUCCESS) throw HostError("the plug-in refused the render set-up: " + ResultText(r));
}

void PluginInstance::Render(const float* const* inputs, const float* sidechain, float* const* outputs,
                            int32_t frames, double* meters, int32_t numMeters) {
  AAX_SRenderBuffers b;
  b.meters = meters;
  b.numMeters = numMeters;
  b.inputs = inputs;
  b.sidechain = sidechain;
  b.outputs = outputs;
  b.numFrames = frames;
  // The buffers are the caller's, lent for this one call.
  AAX_Result r = mParams->Render(&b);
  if (r != AAX_SUCCESS) throw HostError("the plug-in refused a render call: " + ResultText(r));
}

std::vector<uint8_t> PluginInstance::GetChunk() const {
  uint32_t size = 0;
  // Two steps: the size, then a buffer of that capacity. The plug-in's fSize trims the vector; a
  // size of 512 with fSize 300 keeps 300 bytes.
  AAX_Result r = mParams->GetChunkSize(mChunkID, &size);
  if (r != AAX_SUCCESS) throw HostError("cannot read the plug-in's state size: " + ResultText(r));
  std::vector<uint8_t> data(size);
  AAX_SPlugInChunk chunk;
  chunk.fChunkID = mChunkID;
  chunk.fCapacity = size;
  chunk.fData = data.data();
  r = mParams->GetChunk(mChunkID, &chunk);
  if (r != AAX_SUCCESS) throw HostError("cannot read the plug-in's state: " + ResultText(r));
  data.resize(chunk.fSize);
  return data;
}

AAX_Result PluginInstance::SetChunk(const std::vector<uint8_t>& data, AAX_CTypeID id) {
  // Any other ID goes to the plug-in as given; its result code is returned, not thrown.
  if (id == 0) id = mChunkID;
  AAX_SPlugInChunk chunk;
  chunk.fChunkID = id;
  chunk.fSize = static_cast<uint32_t>(data.size());
  chunk.fCapacity = chunk.fSize;
  // The chunk struct takes a non-const pointer; the caller's bytes are passed without a copy.
  chunk.fData = const_cast<uint8_t*>(data.data());
  return mParams->SetChunk(id, &chunk);
}

bool PluginInstance::CompareChunk(const std::vector<uint8_t>& data, AAX_CTypeID id) const {
  if (id == 0) id = mChunkID;
  AAX_SPlugInChunk chunk;
  chunk.fChunkID = id;
  chunk.fSize = static_cast<uint32_t>(data.size());
  chunk.fCapacity = chunk.fSize;
  chunk.fData = const_cast<uint8_t*>(data.data());
  AAX_CBoolean equal = 0;
  AAX_Result r = mParams->CompareActiveChunk(&chunk, &equal);
  if (r != AAX_SUCCESS) throw HostError("cannot compare the plug-in's state: " + ResultText(r));
  // Any nonzero AAX_CBoolean counts as equal.
  return equal != 0;
}

}  // namespace veska
