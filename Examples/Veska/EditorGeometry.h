// The editor's geometry in one table: its size and the bounds of resizing, the image strips the
// library embeds, and where each control of the layout sits. The layout, the artwork generator
// (which draws the panel around the controls) and the tests all read it from here. Editor units
// throughout: pixels at scale 1, origin at the top-left corner.
#pragma once

// The editor's size at scale 1, and the bounds of its width and height: half and twice that size.
constexpr int kEditorWidth = 796;
constexpr int kEditorHeight = 472;
constexpr int kEditorMinWidth = 398;
constexpr int kEditorMaxWidth = 1592;
constexpr int kEditorMinHeight = 236;
constexpr int kEditorMaxHeight = 944;

// An image strip as the library embeds it: drawn at scale 2, frames stacked vertically with
// frame 0 at the top. The layout loads it by its base name.
struct EditorImage {
  const char* name;  // base name, "KNOB.png"
  const char* file;  // embedded file, "KNOB@2X.PNG"
  int width, height;  // pixels of the whole strip at scale 2
  int frames;

  // One frame at scale 1: the pixel size halved, rounded down, the height split into the frames.
  constexpr int FrameWidth() const { return width / 2; }
  constexpr int FrameHeight() const { return height / 2 / frames; }
};

inline constexpr EditorImage kBackgroundImage{"BG.png", "BG@2X.PNG", 1590, 941, 1};
inline constexpr EditorImage kMeterFaceImage{"VM.png", "VM@2X.PNG", 362, 724, 2};
inline constexpr EditorImage kButtonImage{"BUTTON.png", "BUTTON@2X.PNG", 104, 208, 2};
inline constexpr EditorImage kKnobImage{"KNOB.png", "KNOB@2X.PNG", 234, 14274, 61};
inline constexpr EditorImage kScrewImage{"SCREW.png", "SCREW@2X.PNG", 80, 4880, 61};
inline constexpr EditorImage kNeedleImage{"NEEDLE.png", "NEEDLE@2X.PNG", 318, 15552, 81};
inline constexpr EditorImage kOverImage{"OVER.png", "OVER@2X.PNG", 250, 60, 2};

// Positions in the control list that LayoutEditor builds (the background is at 0).
enum EVeskaControl {
  kCtrlBackground = 0,
  kCtrlMeterFace,
  kCtrlSidechain,
  kCtrlInputKnob,
  kCtrlOutputKnob,
  kCtrlAttackScrew,
  kCtrlReleaseScrew,
  kCtrlMixScrew,
  kCtrlHpfScrew,
  kCtrlNeedle,
  kCtrlOversampling,
  kCtrlPower,
  kNumVeskaControls
};

// A control's place: its image's top-left corner. Its rectangle is one frame of the image there.
struct ControlPlace {
  const char* name;
  const EditorImage* image;
  int x, y;

  constexpr int Right() const { return x + image->FrameWidth(); }
  constexpr int Bottom() const { return y + image->FrameHeight(); }
};

// Indexed by EVeskaControl, so in attaching order: later controls draw over earlier ones.
inline constexpr ControlPlace kControlPlaces[kNumVeskaControls] = {
    {"Background", &kBackgroundImage, 0, 0},
    {"MeterFaceSwitch", &kMeterFaceImage, 311, 61},
    {"SidechainButton", &kButtonImage, 430, 343},
    {"InputKnob", &kKnobImage, 144, 310},
    {"OutputKnob", &kKnobImage, 527, 310},
    {"AttackScrew", &kScrewImage, 113, 132},
    {"ReleaseScrew", &kScrewImage, 113, 182},
    {"MixScrew", &kScrewImage, 647, 132},
    {"HpfScrew", &kScrewImage, 647, 182},
    {"MeterNeedle", &kNeedleImage, 322, 76},
    {"OversamplingSwitch", &kOverImage, 339, 296},
    {"PowerButton", &kButtonImage, 319, 343},
};
