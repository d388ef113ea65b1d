// Basic types of the framework.
#pragma once

namespace iplug {

using sample = double;  // block processing works on double-precision channels

enum EAPI { kAPIVST2 = 0, kAPIVST3, kAPIAU, kAPIAUv3, kAPIAAX, kAPIAPP, kAPIWAM, kAPIWEB };

enum ERoute { kUnknownRoute = -1, kInput = 0, kOutput = 1 };

// Channel slots the processor hands to block processing: main input 0-1, side-chain 2-3.
constexpr int kMaxInputChannels = 4;
constexpr int kMaxOutputChannels = 2;
constexpr int kDefaultBlockSize = 512;
constexpr double kDefaultSampleRate = 48000.0;

}  // namespace iplug
