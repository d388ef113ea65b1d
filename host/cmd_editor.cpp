// `veska editor [--png FILE] [--scale S] [--events FILE] [--state-in FILE] [--set NAME=VALUE]...
// [--audio FILE] [--print-params] [--window] [--plugin PATH]`: one instance's editor, offscreen or
// in an X11 window, with audio running through the instance on an audio thread meanwhile.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "AudioFile.h"
#include "Commands.h"
#include "DefaultSignal.h"
#include "EditorEvents.h"
#include "EditorSession.h"
#include "FileUtil.h"
#include "HostError.h"
#include "Messages.h"
#include "ParamArgs.h"
#include "StateChunk.h"
#include "StateFile.h"

namespace veska {

namespace {

constexpr int kBlockFrames = 512;
constexpr double kDefaultRate = 48000.0;
constexpr int kNeedleIndex = 6;
// The most of an --audio file held, looped while the editor is open: 12 MB of stereo samples,
// so that any file leaves the run within about 100 MB.
constexpr int64_t kMaxAudioFrames = 1500000;

const char* const kUsage =
    "usage: veska editor [--png FILE] [--scale S] [--events FILE] [--state-in FILE] [--set NAME=VALUE]...\n"
    "                    [--audio FILE] [--print-params] [--window] [--quiet] [--plugin PATH]\n"
    "  Opens one instance's editor offscreen (or in an X11 window with --window, until it is closed)\n"
    "  while audio (FILE, or the built-in signal of `veska process`) runs through the instance.\n"
    "  Offscreen, the display ticks 60 times per second of audio time; without --events the whole\n"
    "  audio runs once. --png writes the last frame; --print-params prints every parameter at the end.\n"
    "  Of --audio FILE at most the first 1,500,000 frames are held (31.2 s at 48 kHz); the rest of a\n"
    "  longer file is cut, with a note. Every picture is put in place only once the whole run has\n"
    "  succeeded; a file named by several png lines (or by --png too) gets the last picture.\n"
    "  --scale S    draw scale 0.5 to 2 at the opening (through the state's editor part)\n"
    "  events file, one a line (window pixels; '#' starts a comment line):\n"
    "    down X Y [shift|ctrl]   up X Y   move X Y (a drag while the button is held)\n"
    "    dblclick X Y   wheel X Y NOTCHES [shift|ctrl] (positive away from the user)\n"
    "    drag X1 Y1 X2 Y2 [STEPS] [shift|ctrl]   (after 'down' it moves the held button, else press-move-release)\n"
    "    tick [N]   wait MS   png FILE   close   open\n"
    "    (N at most 36000 display ticks, MS at most 600000: ten minutes each; at most 1000 picture files)\n"
    "  A whole file asks for at most one hour of editor time, 3600000 ms: a wait counts its MS, a\n"
    "  display tick or a drag step 1000/60 ms each (so 216000 ticks and drag steps in all).\n"
    "  The whole file is checked before the editor opens, the order of close and open too.\n";

void PrintParams(const PluginInstance& instance) {
  const std::vector<uint8_t> chunk = instance.GetChunk();
  if (chunk.size() < veska_state::kStateBytes) throw HostError("the plug-in's state is shorter than expected");
  for (int i = 0; i < veska_state::kParamCount; ++i) {
    const double v = veska_state::ReadParam(chunk.data(), i);
    const HostParameter* p = instance.FindByID(std::to_string(i + 1));
    if (i == kNeedleIndex || !p) printf("Needle: %s\n", NumberText(v).c_str());
    else printf("%s\n", ParameterLine(instance, *p, v).c_str());
  }
}

// The draw scale the editor opens at goes in through the state's editor part, as a host that
// restores a project sets it. Where the state holds no editor size yet, the editor's own size
// goes with it, as the editor reports it to the host before it opens.
void SetOpeningScale(PluginInstance& instance, float scale) {
  std::vector<uint8_t> chunk = instance.GetChunk();
  if (chunk.size() < veska_state::kEditorBytes) throw HostError("the plug-in's state is shorter than expected");
  veska_state::EditorPart editor = veska_state::ReadEditorPart(chunk.data());
  if (editor.width == 0 || editor.height == 0) {
    AAX_Point view;
    const AAX_Result r = instance.Editor()->GetViewSize(&view);
    if (r != AAX_SUCCESS) throw HostError("--scale: the editor reports no size (" + ResultText(r) + ")");
    editor.width = static_cast<int32_t>(std::lround(view.horz));
    editor.height = static_cast<int32_t>(std::lround(view.vert));
  }
  editor.scale = scale;
  veska_state::WriteEditorPart(chunk.data(), editor);
  const AAX_Result r = instance.SetChunk(chunk);
  if (r != AAX_SUCCESS) throw HostError("--scale: the plug-in refused the editor state (" + ResultText(r) + ")");
}

// A picture file the run writes, once however many lines name it (the last picture wins): what
// names it first, for messages.
struct Picture {
  std::string what;   // "--png" or "EVENTS:LINE: png"
  std::string path;
  std::string as;     // how a message names it after another option
  std::string where;  // what leads a message about the file: "EVENTS:LINE: " or nothing
};

std::vector<Picture> PictureFiles(const std::vector<EditorEvent>& events, const std::string& eventsPath,
                                  const std::string& pngPath) {
  std::vector<Picture> pictures;
  if (!pngPath.empty()) pictures.push_back({"--png", pngPath, "", ""});
  for (const EditorEvent& e : events) {
    if (e.kind != EditorEvent::Kind::Png) continue;
    if (std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.path == e.path; })) continue;
    const std::string line = eventsPath + ":" + std::to_string(e.line);
    pictures.push_back({line + ": png", e.path, "the png line " + line, line + ": png "});
  }
  return pictures;
}

}  // namespace

int RunEditor(int argc, char** argv) {
  std::string pngPath, eventsPath, stateIn, audioPath, pluginOption;
  std::vector<std::string> sets;
  bool printParams = false, window = false, haveScale = false, quiet = false;
  float scale = 1.f;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png") pngPath = OptionValue(argc, argv, i);
    else if (a == "--events") eventsPath = OptionValue(argc, argv, i);
    else if (a == "--state-in") stateIn = OptionValue(argc, argv, i);
    else if (a == "--audio") audioPath = OptionValue(argc, argv, i);
    else if (a == "--plugin") pluginOption = OptionValue(argc, argv, i);
    else if (a == "--set") sets.push_back(OptionValue(argc, argv, i));
    else if (a == "--print-params") printParams = true;
    else if (a == "--window") window = true;
    else if (a == "--quiet") quiet = true;
    else if (a == "--scale") {
      const std::string text = OptionValue(argc, argv, i);
      double s = 0;
      if (!ParseFiniteDouble(text, s) || s < 0.5 || s > 2.0)
        throw HostError("--scale " + Quoted(text) + " is not a scale from 0.5 to 2");
      scale = static_cast<float>(s);
      haveScale = true;
    } else if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      throw HostError("unknown option " + Quoted(a) + " (veska editor --help)");
    }
  }

  // Everything that can be wrong with the input is found before anything runs. The streams are
  // checked again once the events file has named its pictures.
  const std::vector<StreamUse> streamInputs = {{"--audio", audioPath, true}, {"--events", eventsPath}, {"--state-in", stateIn}};
  std::vector<StreamUse> streamOutputs = {{"--png", pngPath}};
  if (printParams) streamOutputs.push_back(StreamUse::Printing("--print-params"));
  RefuseSharedStandardStreams(streamInputs, streamOutputs);
  std::vector<EditorEvent> events;
  AllocatingFor("the inputs", [&] {
    if (eventsPath.empty()) return;
    events = ReadEditorEventsFile(eventsPath);
    try {
      CheckEditorEvents(events, eventsPath, pngPath);
    } catch (const EditorSessionError& e) {
      throw HostError(e.what());
    }
  });
  const std::vector<Picture> pictures = PictureFiles(events, eventsPath, pngPath);
  streamOutputs.clear();
  for (const Picture& p : pictures) streamOutputs.push_back({p.what, p.path, false, p.as});
  if (printParams) streamOutputs.push_back(StreamUse::Printing("--print-params"));
  RefuseSharedStandardStreams(streamInputs, streamOutputs);
  // A picture may replace an earlier picture, never an input.
  const std::vector<NamedFile> inputs = WithExecutedFiles(
      {{"--events", eventsPath}, {"--state-in", stateIn}, {"--audio", AudioInputPath(audioPath)}}, pluginOption);
  for (const Picture& p : pictures) RefuseCollisions(inputs, {{p.what, OutputPath(p.path)}});
  std::vector<uint8_t> state;
  if (!stateIn.empty()) state = AllocatingFor("the inputs", [&] { return ReadStateFile(stateIn); });
  const AudioBuffer audio = AllocatingFor("the editor's audio", [&] {
    if (audioPath.empty()) return MakeDefaultSignal(kDefaultRate);
    try {
      AudioFileReader reader(audioPath, 2);
      RequireSupportedRate(reader.SampleRate(), audioPath);
      bool cut = false;
      AudioBuffer held = ReadAudioFile(reader, kMaxAudioFrames, &cut);
      if (cut) {
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.1f", double(kMaxAudioFrames) / held.sampleRate);
        Note("--audio " + audioPath + ": only its first " + seconds + " s (" + std::to_string(kMaxAudioFrames) +
             " frames) are held; the rest is cut");
      }
      return held;
    } catch (const HostError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      throw HostError("--audio: " + std::string(e.what()));
    }
  });
  // Every input has been open by now, so that a descriptor's name (/dev/fd/3) means what it will
  // mean when the pictures are written. Each picture file is made and dropped once, so that a
  // folder, or a folder that is missing, is found before the editor opens.
  for (const Picture& p : pictures) {
    RefuseCollisions(inputs, {{p.what, OutputPath(p.path)}});
    try {
      AtomicFile trial(p.path);
    } catch (const HostError& e) {
      throw HostError(p.where + e.what());
    }
  }

  return AllocatingFor("the editor", [&] {
    PluginLibrary library(PluginPathOr(pluginOption));
    PluginInstance instance(library, audio.sampleRate, true);
    std::vector<ParamAssignment> assignments;
    for (const std::string& s : sets) assignments.push_back(ParseParamArg(instance, s, "--set " + Excerpt(s)));
    NoteSetValues(assignments);

    if (!stateIn.empty()) {
      NotePartialRestore(stateIn, state, instance);
      const AAX_Result r = instance.SetChunk(state);
      if (r != AAX_SUCCESS) throw HostError("--state-in " + stateIn + ": the plug-in refused it (" + ResultText(r) + ")");
    }
    for (size_t i = 0; i < assignments.size(); ++i) ApplyParam(instance, assignments[i], "--set " + Excerpt(sets[i]));
    if (haveScale) SetOpeningScale(instance, scale);

    AAX_SRenderSetup setup;
    setup.sampleRate = audio.sampleRate;
    setup.maxFrames = kBlockFrames;
    setup.inputChannels = audio.NumChannels();
    setup.sidechainChannels = 0;
    setup.outputChannels = audio.NumChannels();
    instance.Prepare(setup);

    AudioThread audioThread(instance.Params(), audio, kBlockFrames);
    std::optional<XServerLossExit> xServerLoss;
    if (window) xServerLoss.emplace();
    EditorSession session(instance.Editor(), window ? AAX_eViewContainer_X11 : AAX_eViewContainer_Offscreen, &audioThread,
                          audio.sampleRate);
    // The audio thread stops before the instance goes, whatever leaves this function.
    struct StopAudio {
      AudioThread& t;
      ~StopAudio() { t.Stop(); }
    } stopAudio{audioThread};

    session.SetFinalPNG(pngPath);
    try {
      session.Open();
    } catch (const EditorSessionError& e) {
      throw HostError(std::string(e.what()) + (window ? " (is an X server reachable through DISPLAY?)" : ""));
    }
    StartingThread("the audio thread", [&] { audioThread.Start(window); });

    if (!events.empty()) {
      session.Run(events, eventsPath);
    } else if (!window) {
      const int64_t totalMs = static_cast<int64_t>(std::ceil(1000.0 * double(audio.NumFrames()) / audio.sampleRate));
      const bool progress = !quiet && isatty(STDERR_FILENO);
      for (int64_t done = 0; done < totalMs;) {
        const int64_t step = std::min<int64_t>(250, totalMs - done);
        session.AdvanceMs(step);
        done += step;
        if (progress) fprintf(stderr, "\rveska editor: %.2f of %.2f s of audio", done / 1000.0, totalMs / 1000.0);
      }
      if (progress) fputs("\r\033[K", stderr);
    }
    if (window && !session.WindowClosedByUser()) session.PumpUntilClosed();
    session.Close();
    audioThread.Stop();
    if (audioThread.RenderResult() != AAX_SUCCESS)
      throw HostError("rendering failed (" + ResultText(audioThread.RenderResult()) + ")");

    if (printParams) PrintParams(instance);
    // The pictures go into place only once the printed results are known to have arrived.
    CheckStandardOutput();
    session.CommitPictures();
    return 0;
  });
}

}  // namespace veska
