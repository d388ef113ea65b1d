// What the artwork must fit: where the editor places each control (editor units, scale 1). The
// editor's layout code owns the real placement; this copy only lets the generator line the panel
// up with it.
#pragma once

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
