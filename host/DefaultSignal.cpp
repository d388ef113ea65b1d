#include "DefaultSignal.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace veska {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBeat = 0.5;  // seconds per beat at 120 BPM
constexpr int kBeatsPerBar = 4;

// A small fixed-seed generator: the noise of snare and hats must be the same on every machine.
struct Noise {
  uint32_t state = 0x9e3779b9u;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// Level of the section a time lies in: normal, normal, quiet, loud.
double SectionLevel(double t) {
  const int bar = static_cast<int>(t / (kBeat * kBeatsPerBar));
  switch (bar) {
    case 2: return 0.25;
    case 3: return 1.0;
    default: return 0.55;
  }
}

struct Hit {
  double start;    // seconds
  double accent;   // 0..1
};

}  // namespace

AudioBuffer MakeDefaultSignal(double sampleRate) {
  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate))
    throw std::runtime_error("--rate: the sample rate must lie between " + std::to_string(int(kMinSampleRate)) +
                             " and " + std::to_string(int(kMaxSampleRate)) + " Hz");
  const int64_t frames = static_cast<int64_t>(std::llround(kDefaultSignalSeconds * sampleRate));
  std::vector<double> left(static_cast<size_t>(frames), 0.0), right(static_cast<size_t>(frames), 0.0);
  const double nyquist = sampleRate * 0.5;
  const double dt = 1.0 / sampleRate;
  const int bars = static_cast<int>(kDefaultSignalSeconds / (kBeat * kBeatsPerBar));

  auto addMono = [&](int64_t i, double v, double pan) {  // pan −1 left … +1 right
    left[static_cast<size_t>(i)] += v * std::sqrt(0.5 * (1.0 - pan));
    right[static_cast<size_t>(i)] += v * std::sqrt(0.5 * (1.0 + pan));
  };
  auto frameAt = [&](double t) { return static_cast<int64_t>(std::llround(t * sampleRate)); };

  // Kick: beats 1 and 3, plus a pushed eighth before beat 3 in every second bar.
  for (int bar = 0; bar < bars; ++bar) {
    const double b0 = bar * kBeatsPerBar * kBeat;
    Hit hits[] = {{b0, 1.0}, {b0 + 2 * kBeat, 0.8}, {b0 + 1.5 * kBeat, 0.6}};
    const int count = (bar % 2 == 1) ? 3 : 2;
    for (int h = 0; h < count; ++h) {
      double phase = 0.0;
      const int64_t s = frameAt(hits[h].start);
      for (int64_t i = s; i < frames && i < s + frameAt(0.45); ++i) {
        const double t = (i - s) * dt;
        const double freq = 48.0 + 110.0 * std::exp(-t / 0.035);
        phase += 2.0 * kPi * freq * dt;
        const double env = std::exp(-t / 0.14) * std::fmin(1.0, t / 0.002);
        addMono(i, 0.9 * hits[h].accent * SectionLevel(hits[h].start) * env * std::sin(phase), 0.0);
      }
    }
  }

  // Snare: beats 2 and 4, a noise burst over a short tone.
  Noise snareNoise;
  for (int bar = 0; bar < bars; ++bar) {
    for (int beat : {1, 3}) {
      const double start = (bar * kBeatsPerBar + beat) * kBeat;
      const double accent = beat == 3 ? 1.0 : 0.85;
      const int64_t s = frameAt(start);
      for (int64_t i = s; i < frames && i < s + frameAt(0.3); ++i) {
        const double t = (i - s) * dt;
        const double tone = std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t / 0.05);
        const double noise = snareNoise.Next() * std::exp(-t / 0.07);
        addMono(i, 0.55 * accent * SectionLevel(start) * (0.6 * tone + 0.5 * noise), 0.05);
      }
    }
  }

  // Hats: every eighth note, accented on the beat, an open hat on the last eighth of each bar;
  // high-passed noise so they stay bright at every rate.
  Noise hatNoise;
  hatNoise.state = 0x2545f491u;
  const double hpCoef = std::exp(-2.0 * kPi * std::fmin(7000.0, 0.4 * nyquist) / sampleRate);
  for (int eighth = 0; eighth < bars * kBeatsPerBar * 2; ++eighth) {
    const double start = eighth * kBeat * 0.5;
    const bool open = eighth % 8 == 7;
    const double accent = eighth % 2 == 0 ? 1.0 : 0.55;
    const double decay = open ? 0.16 : 0.025;
    const int64_t s = frameAt(start);
    double prevIn = 0.0, prevOut = 0.0;
    for (int64_t i = s; i < frames && i < s + frameAt(open ? 0.24 : 0.08); ++i) {
      const double t = (i - s) * dt;
      const double in = hatNoise.Next();
      const double hp = hpCoef * (prevOut + in - prevIn);
      prevIn = in;
      prevOut = hp;
      addMono(i, 0.28 * accent * SectionLevel(start) * hp * std::exp(-t / decay), 0.35);
    }
  }

  // Bass: one note per beat, an octave jump on the off-beat of beat 4; a band-limited saw.
  const double roots[] = {41.20, 41.20, 49.00, 36.71};  // E1 E1 G1 D1, one per bar
  for (int bar = 0; bar < bars; ++bar) {
    for (int beat = 0; beat < kBeatsPerBar * 2; ++beat) {
      if (beat % 2 == 1 && beat != 7) continue;
      const double start = (bar * kBeatsPerBar + beat * 0.5) * kBeat;
      const double length = beat == 7 ? 0.22 : 0.45;
      const double f0 = roots[bar % 4] * (beat == 7 ? 2.0 : 1.0);
      const double accent = beat == 0 ? 1.0 : 0.75;
      const int64_t s = frameAt(start);
      for (int64_t i = s; i < frames && i < s + frameAt(length); ++i) {
        const double t = (i - s) * dt;
        double saw = 0.0;
        for (int k = 1; k <= 8 && k * f0 < 0.9 * nyquist; ++k) saw += std::sin(2.0 * kPi * k * f0 * t) / k;
        const double env = std::fmin(1.0, t / 0.004) * std::exp(-t / 0.3) * std::fmin(1.0, (length - t) / 0.01);
        addMono(i, 0.35 * accent * SectionLevel(start) * env * saw, -0.05);
      }
    }
  }

  double peak = 0.0;
  for (int64_t i = 0; i < frames; ++i)
    peak = std::fmax(peak, std::fmax(std::fabs(left[static_cast<size_t>(i)]), std::fabs(right[static_cast<size_t>(i)])));
  const double scale = peak > 0.0 ? std::pow(10.0, -1.0 / 20.0) / peak : 1.0;

  AudioBuffer audio;
  audio.sampleRate = sampleRate;
  audio.channels.assign(2, std::vector<float>(static_cast<size_t>(frames)));
  for (int64_t i = 0; i < frames; ++i) {
    audio.channels[0][static_cast<size_t>(i)] = static_cast<float>(left[static_cast<size_t>(i)] * scale);
    audio.channels[1][static_cast<size_t>(i)] = static_cast<float>(right[static_cast<size_t>(i)] * scale);
  }
  return audio;
}

}  // namespace veska
