// Reading and writing audio files for the command-line host (libsndfile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska {

// Non-interleaved single-precision audio, as the format's render call takes it.
struct AudioBuffer {
  double sampleRate = 0.0;
  std::vector<std::vector<float>> channels;

  int NumChannels() const { return static_cast<int>(channels.size()); }
  int64_t NumFrames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

enum class SampleFormat { Float32, Pcm16, Pcm24 };

// "float", "pcm16" or "pcm24"; throws std::runtime_error naming the option otherwise.
SampleFormat ParseSampleFormat(const std::string& text);

// Reads any file libsndfile understands. maxChannels limits what is accepted (0: any number);
// a file with more channels, a missing or unreadable file, or an empty one is refused with a
// std::runtime_error whose message names the file.
AudioBuffer ReadAudioFile(const std::string& path, int maxChannels);

// Writes a WAV file of the given sample format. The data goes to a temporary file beside the
// target, which is renamed into place only once it is complete, so a failure never leaves a
// partial file under the target's name. PCM output is clipped rather than wrapped.
void WriteAudioFile(const std::string& path, const AudioBuffer& audio, SampleFormat format);

}  // namespace veska
