// What the artwork must fit: the embedded images with their pixel sizes and frame counts, and
// where the editor places each control (editor units, scale 1). The editor's layout code owns
// the real placement; this copy only lets the generator line the panel up with it.
#pragma once

struct ImageSpec {
  const char* file;
  int width, height;  // pixels of the whole strip at scale 2
  int frames;         // stacked vertically, frame 0 at the top
};

constexpr ImageSpec kImages[] = {
    {"BG@2X.PNG", 1590, 941, 1},      {"VM@2X.PNG", 362, 724, 2},        {"BUTTON@2X.PNG", 104, 208, 2},
    {"KNOB@2X.PNG", 234, 14274, 61},  {"SCREW@2X.PNG", 80, 4880, 61},    {"NEEDLE@2X.PNG", 318, 15552, 81},
    {"OVER@2X.PNG", 250, 60, 2},
};
constexpr int kImageCount = sizeof(kImages) / sizeof(kImages[0]);

struct ControlSpec {
  const char* name;
  const char* image;
  int x, y;
};

// In the order the editor attaches them, so later ones draw over earlier ones.
constexpr ControlSpec kControls[] = {
    {"MeterFaceSwitch", "VM@2X.PNG", 311, 61},     {"SidechainButton", "BUTTON@2X.PNG", 430, 343},
    {"InputKnob", "KNOB@2X.PNG", 144, 310},        {"OutputKnob", "KNOB@2X.PNG", 527, 310},
    {"AttackScrew", "SCREW@2X.PNG", 113, 132},     {"ReleaseScrew", "SCREW@2X.PNG", 113, 182},
    {"MixScrew", "SCREW@2X.PNG", 647, 132},        {"HpfScrew", "SCREW@2X.PNG", 647, 182},
    {"MeterNeedle", "NEEDLE@2X.PNG", 322, 76},     {"OversamplingSwitch", "OVER@2X.PNG", 339, 296},
    {"PowerButton", "BUTTON@2X.PNG", 319, 343},
};
constexpr int kControlCount = sizeof(kControls) / sizeof(kControls[0]);

constexpr int kEditorW = 796, kEditorH = 472;
constexpr double kBackgroundW = 795.0, kBackgroundH = 470.5;
