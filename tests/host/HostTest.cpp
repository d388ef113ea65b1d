// The plug-in library as the host sees it (loaded with dlopen), and the `veska` command.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "AllocHooks.h"
#include "ScratchDir.h"
#include "FileUtil.h"
#include "HostError.h"
#include "Json.h"
#include "ParamArgs.h"
#include "PluginHost.h"

namespace {

const std::string kPlugin = std::string(VESKA_BUILD_DIR) + "/Veska.aaxplugin";
const std::string kVeska = std::string(VESKA_BUILD_DIR) + "/veska";

// Loaded once on first use and shared by every test. The function-local static keeps the library
// loaded until exit.
veska::PluginLibrary& Library() {
  static veska::PluginLibrary library(kPlugin);
  return library;
}

TEST(PluginLibrary, DescriptionAsTheHostReadsIt) {
  const AAX_SPluginDescription& d = Library().Description();
  EXPECT_STREQ(d.name, "Veska");
  EXPECT_STREQ(d.manufacturer, "Velvet Machinery");
  EXPECT_STREQ(d.effectID, "com.velvetmachinery.aax.veska");
  EXPECT_EQ(d.version, 0x50000u);
  EXPECT_EQ(d.manufacturerID, AAX_FourCC('V', 'e', 'm', 'o'));
  EXPECT_EQ(d.productID, AAX_FourCC('V', 'e', 's', '1'));
  EXPECT_EQ(d.chunkID, AAX_FourCC('V', 'e', 's', '1'));
  EXPECT_EQ(d.editorWidth, 796);
  EXPECT_EQ(d.maxHeight, 944);
  ASSERT_EQ(d.numProcedures, 2);
  EXPECT_EQ(d.procedures[0].procedureID, 0);
  EXPECT_EQ(d.procedures[1].procedureID, 1);

  // The expected order of the eight components. Their mono or stereo output decides which IDs each
  // must carry.
  const char* specs[] = {"1-1", "1.1-1", "1.2-1", "1.2-2", "2.1-1", "2.1-2", "2-2", "2.2-2"};
  const auto& comps = Library().Components();
  ASSERT_EQ(comps.size(), 8u);
  for (size_t i = 0; i < comps.size(); ++i) {
    EXPECT_STREQ(comps[i].ioSpec, specs[i]);
    const bool stereo = comps[i].outputChannels == 2;
    EXPECT_EQ(comps[i].nativeID, stereo ? AAX_FourCC('I', 'E', 'F', '2') : AAX_FourCC('I', 'E', 'F', '1'));
    EXPECT_EQ(comps[i].audioSuiteID, stereo ? AAX_FourCC('I', 'E', 'A', '2') : AAX_FourCC('I', 'E', 'A', '1'));
    // "1.2-1": one main input, a side-chain bus (of which one channel is used), one output.
    const bool hasSidechain = std::string(specs[i]).find('.') != std::string::npos;
    EXPECT_EQ(comps[i].sidechainChannels, hasSidechain ? 1 : 0) << specs[i];
  }
  IACFClassFactory* f = nullptr;
  // Finding the entry point in the global scope would mean the library's symbols had been exported
  // to everything loaded later.
  auto getFactory = reinterpret_cast<ACFGetClassFactoryProc>(dlsym(RTLD_DEFAULT, "ACFGetClassFactory"));
  EXPECT_EQ(getFactory, nullptr) << "the library's symbols must not leak into the global scope";
  (void)f;
}

TEST(PluginLibrary, EntryPointsRefuseBadArguments) {
  Library();
  // RTLD_NOLOAD only returns a handle for a library already loaded, hence the Library() call
  // first. The dlclose below drops the reference this dlopen added.
  void* handle = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto registerPlugin = reinterpret_cast<ACFRegisterPluginProc>(dlsym(handle, "ACFRegisterPlugin"));
  auto registerComponent = reinterpret_cast<ACFRegisterComponentProc>(dlsym(handle, "ACFRegisterComponent"));
  auto getFactory = reinterpret_cast<ACFGetClassFactoryProc>(dlsym(handle, "ACFGetClassFactory"));
  auto sdkVersion = reinterpret_cast<ACFGetSDKVersionProc>(dlsym(handle, "ACFGetSDKVersion"));
  EXPECT_EQ(dlsym(handle, "MakePlug"), nullptr) << "only the entry points leave the library";
  EXPECT_EQ(registerPlugin(nullptr, nullptr), AAX_ERROR_NULL_OBJECT);
  // A non-null sentinel shows that a refused call also clears its output pointer.
  const AAX_SChannelConfiguration* c = reinterpret_cast<const AAX_SChannelConfiguration*>(1);
  // With eight components, index 8 is one past the end and -1 is negative; both must be refused.
  EXPECT_EQ(registerComponent(nullptr, 8, &c), AAX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(registerComponent(nullptr, -1, &c), AAX_ERROR_INVALID_ARGUMENT);
  IACFClassFactory* f = reinterpret_cast<IACFClassFactory*>(1);
  // Only procedures 0 and 1 exist, so each of these numbers is refused and f is cleared.
  for (int32_t proc : {-1, 2, 4, 1000}) {
    EXPECT_EQ(getFactory(nullptr, proc, &f), AAX_ERROR_INVALID_ARGUMENT) << proc;
    EXPECT_EQ(f, nullptr);
  }
  ASSERT_EQ(getFactory(nullptr, 0, &f), AAX_SUCCESS);
  void* object = reinterpret_cast<void*>(1);
  // The factory for procedure 0 refuses to make an editor and nulls the output.
  EXPECT_EQ(f->CreateInstance(IID_IACFEffectGUI, &object), AAX_ERROR_NO_INTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(sdkVersion(nullptr), AAX_ERROR_NULL_OBJECT);
  dlclose(handle);
}

TEST(PluginLibrary, HostParameters) {
  veska::PluginInstance inst(Library());
  struct Expected {
    const char* id;
    const char* name;
    int32_t kind;
    double min, max, def;
    const char* label;
  };
  const Expected expected[] = {
      {"1", "Input", AAX_eParameterKind_Continuous, 0, 40, 0, "dB"},
      {"2", "Output", AAX_eParameterKind_Continuous, -20, 20, 0, "dB"},
      {"3", "Attack", AAX_eParameterKind_Continuous, 1, 50, 10, "ms"},
      {"4", "Release", AAX_eParameterKind_Continuous, 100, 3000, 400, "ms"},
      {"5", "Mix", AAX_eParameterKind_Continuous, 0, 100, 100, "%"},
      {"6", "HPF", AAX_eParameterKind_Continuous, 20, 500, 20, "Hz"},
      {"8", "Bypass", AAX_eParameterKind_Integer, 0, 1, 1, ""},
      {"9", "Sidechain", AAX_eParameterKind_Integer, 0, 1, 0, ""},
      {"10", "Oversampling", AAX_eParameterKind_Integer, 0, 1, 0, ""},
      {"MasterBypassID", "Master Bypass", AAX_eParameterKind_Switch, 0, 1, 0, ""},
  };
  ASSERT_EQ(inst.Parameters().size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const veska::HostParameter& p = inst.Parameters()[i];
    EXPECT_EQ(p.id, expected[i].id);
    EXPECT_STREQ(p.info.name, expected[i].name);
    EXPECT_EQ(p.info.kind, expected[i].kind);
    EXPECT_EQ(p.info.minValue, expected[i].min);
    EXPECT_EQ(p.info.maxValue, expected[i].max);
    EXPECT_EQ(p.info.defaultValue, expected[i].def);
    EXPECT_STREQ(p.info.label, expected[i].label);
    EXPECT_EQ(p.info.automatable, 1);
  }
  AAX_SParameterInfo info;
  // No parameter has ID "7", and "01" is not taken as "1", so IDs are matched as exact strings.
  EXPECT_EQ(inst.Params()->GetParameterInfo("7", &info), AAX_ERROR_INVALID_PARAMETER_ID);
  EXPECT_EQ(inst.Params()->SetParameterNormalizedValue("7", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
  EXPECT_EQ(inst.Params()->SetParameterNormalizedValue("01", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);

  // A host value that is not a number never reaches the parameter.
  EXPECT_EQ(inst.Params()->SetParameterNormalizedValue("4", NAN), AAX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(inst.Params()->SetParameterNormalizedValue("4", INFINITY), AAX_ERROR_INVALID_ARGUMENT);
  double n = -1;
  inst.Params()->GetParameterNormalizedValue("4", &n);
  EXPECT_NEAR(n, 0.321634, 1e-6);

  char text[8];
  EXPECT_EQ(inst.Params()->GetParameterValueString("4", 0.5, text, sizeof text), AAX_SUCCESS);
  EXPECT_STREQ(text, "825");
  // With 4 bytes the call reports too small yet still writes the first three characters and a
  // terminator.
  char tiny[4];
  EXPECT_EQ(inst.Params()->GetParameterIDFromIndex(9, tiny, sizeof tiny), AAX_ERROR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(tiny, "Mas");
}

TEST(PluginLibrary, EditorObject) {
  // The third argument asks for an editor, so Editor() has an object to query here.
  veska::PluginInstance inst(Library(), 48000.0, true);
  AAX_Point size;
  ASSERT_EQ(inst.Editor()->GetViewSize(&size), AAX_SUCCESS);
  EXPECT_EQ(size.horz, 796.f);
  EXPECT_EQ(size.vert, 472.f);
  void* driver = reinterpret_cast<void*>(1);
  EXPECT_EQ(inst.Editor()->QueryInterface(IID_AAX_IEditorDriver, &driver), AAX_ERROR_NO_INTERFACE);
  EXPECT_EQ(driver, nullptr);

  void* other = nullptr;
  // An editor made straight from the library has no view container yet; it must be released to
  // balance its creation.
  ASSERT_EQ(Library().CreateObject(AAX_eProcedure_EffectGUI, IID_IACFEffectGUI, &other), AAX_SUCCESS);
  auto* gui = static_cast<AAX_IACFEffectGUI*>(other);
  EXPECT_EQ(gui->SetViewContainer(nullptr), AAX_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(gui->Initialize(gui), AAX_ERROR_INVALID_ARGUMENT) << "an editor is no effect";
  gui->Release();
}

TEST(PluginLibrary, FailedCreationIsAResultNotAnException) {
  veska::PluginLibrary& lib = Library();
  { veska::PluginInstance warm(lib); }
  for (int64_t n : {1, 2, 5, 40}) {
    void* object = reinterpret_cast<void*>(1);
    // Makes the nth allocation on this thread fail. Resetting to 0 right after the call keeps the
    // test's own checks from failing.
    alloc_hooks::FailNthOnThisThread(n);
    AAX_Result r = lib.CreateObject(AAX_eProcedure_EffectParameters, IID_IACFEffectParameters, &object);
    const bool fired = alloc_hooks::ThisThreadFailed();
    alloc_hooks::FailNthOnThisThread(0);
    // This executable's operator new serves the library too; without it nothing here is tested.
    ASSERT_TRUE(fired) << "the library did not allocate through this executable's operator new";
    EXPECT_EQ(r, AAX_ERROR_OUT_OF_MEMORY) << "allocation " << n;
    EXPECT_EQ(object, nullptr);
  }
  // After every failed creation the library reports it can unload, so the failures left no live
  // object. A live instance must block unloading.
  EXPECT_TRUE(lib.CanUnloadNow());
  {
    veska::PluginInstance inst(lib);
    EXPECT_FALSE(lib.CanUnloadNow());
  }
  EXPECT_TRUE(lib.CanUnloadNow());
}

TEST(ParamArgs, NamesIDsValuesAndErrors) {
  veska::PluginInstance inst(Library());
  // Names are matched without regard to case and values are given in display units. By the square
  // law above, 825 ms for Release is n = 0.5.
  veska::ParamAssignment a = veska::ParseParamArg(inst, "release=825", "--set");
  EXPECT_EQ(a.param->id, "4");
  EXPECT_DOUBLE_EQ(a.normalized, 0.5);
  veska::ApplyParam(inst, a, "--set");
  double v = 0;
  inst.Params()->GetParameterNormalizedValue("4", &v);
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_EQ(veska::ParseParamArg(inst, "10=1", "--set").param->info.name, std::string("Oversampling"));
  EXPECT_EQ(veska::ParseParamArg(inst, "MASTER BYPASS=1", "--set").param->id, "MasterBypassID");

  // Every bad form must raise a HostError naming the option: unknown name or ID, missing '=',
  // empty name or value, trailing text, NaN, infinity or a leading space.
  const char* bad[] = {"Needle=1", "7=0.5", "Mix", "=3", "Mix=", "Mix=abc", "Mix=1x", "Mix=nan", "Mix=inf", "Mix= 3"};
  for (const char* arg : bad) {
    try {
      veska::ParseParamArg(inst, arg, "--set");
      ADD_FAILURE() << arg << " accepted";
    } catch (const veska::HostError& e) {
      EXPECT_NE(std::string(e.what()).find("--set"), std::string::npos) << e.what();
    }
  }
}

TEST(JsonWriter, Shape) {
  veska::JsonWriter j;
  j.BeginObject().Key("a").Int(1).Key("b").BeginArray().Number(0.1).Number(10).Null().Bool(true).EndArray();
  j.Key("s\"").String("x\n\x01").Key("n").Number(NAN).EndObject();
  EXPECT_EQ(j.Text(), "{\"a\":1,\"b\":[0.1,10,null,true],\"s\\\"\":\"x\\n\\u0001\",\"n\":null}");
}

TEST(JsonWriter, TextThatIsNotUtf8GetsAReplacementCharacterForEachStrayByte) {
  // Valid UTF-8 passes unchanged. In each invalid case every stray byte gets its own U+FFFD.
  struct Case { std::string in, out; } cases[] = {
      {"gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\x9a", "gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\x9a"},
      {"a\xff" "b", "a\\ufffdb"},
      {"\xc0\xaf", "\\ufffd\\ufffd"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},         // a surrogate
      {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // past U+10FFFF
      {"x\xe2\x82", "x\\ufffd\\ufffd"},                  // cut short at the end
      {"\xe2\x82" "a", "\\ufffd\\ufffda"},
  };
  for (const auto& c : cases) EXPECT_EQ(veska::JsonWriter::Quote(c.in), "\"" + c.out + "\"") << c.in;
}

// ---------------------------------------------------------------------------------------------
// The command

struct CommandRun {
  int status;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One scratch directory, made on first use, is shared by every command test for its stdout and
// stderr captures and state files.
std::string TempDir() {
  static const ScratchDir dir;
  return dir.path;
}

// Runs the command through the shell with stdout and stderr sent to files. A run ended by a signal
// reports status -1.
CommandRun Veska(const std::string& args) {
  const std::string out = TempDir() + "/stdout", err = TempDir() + "/stderr";
  int rc = system((kVeska + " " + args + " >" + out + " 2>" + err).c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(VeskaCommand, InfoJson) {
  // The JSON must be a single line ending in a newline. It must include one full component entry
  // and one parameter entry, and leave out ID 7.
  CommandRun r = Veska("info --json");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* piece :
       {"\"name\":\"Veska\"", "\"manufacturer\":\"Velvet Machinery\"", "\"manufacturerID\":\"Vemo\"",
        "\"productID\":\"Ves1\"", "\"versionText\":\"v5.0.0\"", "\"chunkID\":\"Ves1\"",
        "\"effectID\":\"com.velvetmachinery.aax.veska\"",
        "{\"io\":\"2.1-2\",\"inputs\":2,\"sidechain\":1,\"outputs\":2,\"nativeID\":\"IEF2\",\"audioSuiteID\":\"IEA2\"}",
        "{\"index\":3,\"id\":\"4\",\"name\":\"Release\",\"kind\":\"continuous\",\"min\":100,\"max\":3000,\"default\":400,",
        "\"id\":\"MasterBypassID\"", "\"automatable\":true"}) {
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(r.out.find("\"id\":\"7\""), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one JSON object";
}

TEST(VeskaCommand, StateRoundTrip) {
  const std::string a = TempDir() + "/a.state", b = TempDir() + "/b.state";
  // Parameters are set by lower-case name, by full name and by ID ("2" is Output). The printout
  // also lists Needle, which has no host ID.
  CommandRun r = Veska("state --set mix=40 --set Oversampling=1 --set 2=-6.5 --out " + a);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Mix: 40 40 %"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Needle: 0"), std::string::npos) << r.out;
  EXPECT_EQ(veska::ReadFileBytes(a).size(), 92u);

  // The state read back is compared with its own file, and the output written from it must match a
  // byte for byte.
  r = Veska("state --in " + a + " --compare " + a + " --out " + b + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"restore\":{\"file\":\"" + a + "\",\"bytes\":92,\"result\":0}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"compare\":{\"file\":\"" + a + "\",\"equal\":true}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"index\":6,\"id\":null,\"name\":\"Needle\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"name\":\"Output\",\"kind\":\"continuous\",\"min\":-20,\"max\":20,\"default\":0,"
                       "\"defaultNormalized\":0.5,\"value\":-6.5"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(veska::ReadFileBytes(a), veska::ReadFileBytes(b));

  // Comparing defaults against a file holding changed values prints "not equal" and exits with 1.
  r = Veska("state --compare " + a);
  EXPECT_NE(r.out.find("compare " + a + ": not equal"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  // Equal means within a hundred-thousandth: 4e-4 dB of Input is a difference.
  const std::string in10 = TempDir() + "/in10.state";
  ASSERT_EQ(Veska("state --set Input=10 --out " + in10).status, 0);
  const struct {
    const char* input;
    int status;
    const char* says;
  } near[] = {{"10", 0, ": equal\n"}, {"10.0004", 1, ": not equal\n"}};
  for (const auto& c : near) {
    r = Veska(std::string("state --set Input=") + c.input + " --compare " + in10);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_NE(r.out.find("compare " + in10 + c.says), std::string::npos) << r.out;
  }

  // A short chunk restores what it holds and reports success.
  std::vector<uint8_t> bytes = veska::ReadFileBytes(a);
  // The state is cut to its first 20 bytes to check that a short chunk still restores with result
  // 0.
  bytes.resize(20);
  veska::WriteFileAtomically(b, bytes.data(), bytes.size());
  r = Veska("state --in " + b);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("result 0 (success)"), std::string::npos) << r.out;
}

TEST(VeskaCommand, BadInputIsOneLineStatusTwoAndNoOutput) {
  const std::string out = TempDir() + "/never.state";
  // Each case must exit with 2 and one stderr line starting "veska ", and must not create the
  // --out file.
  const std::string cases[] = {
      "state --set Nope=1 --out " + out,
      "state --set Mix=loud --out " + out,
      "state --set Mix --out " + out,
      "state --in /nonexistent/x.state --out " + out,
      "state --compare /nonexistent/y.state --out " + out,
      "state --bogus --out " + out,
      "state --out",
      "info --plugin /nonexistent/lib.aaxplugin",
      "info --plugin " + std::string(VESKA_SOURCE_DIR) + "/README.md",
      "frobnicate",
  };
  for (const std::string& c : cases) {
    CommandRun r = Veska(c);
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c << ": " << r.err;
    EXPECT_EQ(r.err.rfind("veska ", 0), 0u) << r.err;
    EXPECT_FALSE(Exists(out)) << c;
  }
  // Without --out the messages still name the unknown parameter and the missing file.
  EXPECT_NE(Veska("state --set Nope=1").err.find("unknown parameter 'Nope'"), std::string::npos);
  EXPECT_NE(Veska("state --in /nonexistent/x.state").err.find("/nonexistent/x.state"), std::string::npos);
}

}  // namespace
