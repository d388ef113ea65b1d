// The signal `veska process` uses when no input file is given: eight seconds of drums and bass,
// synthesised in code so that the first run needs no file and always sounds the same.
#pragma once

#include "AudioFile.h"

namespace veska {

inline constexpr double kDefaultSignalSeconds = 8.0;

// Four bars at 120 BPM: two bars at a normal level, a quieter bar and a louder last bar, with
// accented downbeats, so that the compressor audibly pumps and recovers. Stereo, peaks at
// −1 dBFS. Deterministic for a given rate; any rate from 8 kHz upwards.
AudioBuffer MakeDefaultSignal(double sampleRate);

}  // namespace veska
