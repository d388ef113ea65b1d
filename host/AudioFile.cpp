#include "AudioFile.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace veska {

namespace {

std::runtime_error FileError(const std::string& path, const std::string& what) {
  return std::runtime_error(path + ": " + what);
}

// Removes the temporary file unless the write got as far as renaming it.
struct TempFileGuard {
  std::string path;
  bool keep = false;
  ~TempFileGuard() {
    if (!keep && !path.empty()) unlink(path.c_str());
  }
};

// Long recordings fill tens of megabytes that are touched once; on huge pages that costs a
// handful of page faults instead of thousands. Only advice: nothing changes if it is refused.
void AdviseHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = 2u << 20;
  if (bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

SampleFormat ParseSampleFormat(const std::string& text) {
  if (text == "float") return SampleFormat::Float32;
  if (text == "pcm16") return SampleFormat::Pcm16;
  if (text == "pcm24") return SampleFormat::Pcm24;
  throw std::runtime_error("--format: '" + text + "' is not one of pcm16, pcm24, float");
}

AudioBuffer ReadAudioFile(const std::string& path, int maxChannels) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
    throw FileError(path, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
  }
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{file};

  if (info.channels < 1) throw FileError(path, "has no channels");
  if (maxChannels > 0 && info.channels > maxChannels) {
    throw FileError(path, std::to_string(info.channels) +
                              " channels; only mono or stereo files can be processed");
  }
  if (info.samplerate <= 0) throw FileError(path, "has no valid sample rate");
  if (info.frames <= 0) throw FileError(path, "holds no audio frames");

  // Some formats only know their length roughly; read in pieces until the end.
  AudioBuffer audio;
  audio.sampleRate = info.samplerate;
  audio.channels.assign(static_cast<size_t>(info.channels), {});
  const sf_count_t chunkFrames = 65536;
  std::vector<float> interleaved(static_cast<size_t>(chunkFrames * info.channels));
  // Room beyond the stated length: some formats only know it roughly, and the process command
  // appends a latency tail in place.
  for (auto& ch : audio.channels) {
    ch.reserve(static_cast<size_t>(info.frames) + 65536);
    AdviseHugePages(ch.data(), ch.capacity() * sizeof(float));
  }
  // Each channel goes through a small buffer that stays in cache and is appended in one copy,
  // so the large channel buffers are written once.
  std::vector<float> one(static_cast<size_t>(chunkFrames));
  for (;;) {
    const sf_count_t got = sf_readf_float(file, interleaved.data(), chunkFrames);
    if (got <= 0) break;
    for (int c = 0; c < info.channels; ++c) {
      const float* src = interleaved.data() + c;
      for (sf_count_t i = 0; i < got; ++i) one[static_cast<size_t>(i)] = src[i * info.channels];
      auto& ch = audio.channels[static_cast<size_t>(c)];
      ch.insert(ch.end(), one.begin(), one.begin() + got);
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) throw FileError(path, std::string("read error: ") + sf_strerror(file));
  if (audio.NumFrames() == 0) throw FileError(path, "holds no audio frames");
  return audio;
}

void WriteAudioFile(const std::string& path, const AudioBuffer& audio, SampleFormat format) {
  if (audio.channels.empty()) throw FileError(path, "nothing to write");
  if (!(audio.sampleRate >= 1.0 && audio.sampleRate <= std::numeric_limits<int>::max()))
    throw FileError(path, "invalid sample rate");

  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = static_cast<int>(audio.sampleRate);
  info.channels = audio.NumChannels();
  switch (format) {
    case SampleFormat::Float32: info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; break;
    case SampleFormat::Pcm16: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case SampleFormat::Pcm24: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24; break;
  }

  // The temporary name lives in the target's directory so that the rename cannot cross devices.
  TempFileGuard guard;
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) throw FileError(path, std::string("cannot create: ") + std::strerror(errno));
  guard.path = name.data();
  // mkstemp makes the file private; give it the permissions a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file) {
    close(fd);
    throw FileError(path, std::string("cannot write: ") + sf_strerror(nullptr));
  }
  if (format != SampleFormat::Float32) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  const int channels = info.channels;
  const int64_t frames = audio.NumFrames();
  const int64_t chunkFrames = 65536;
  std::vector<float> interleaved(static_cast<size_t>(chunkFrames * channels));
  bool ok = true;
  for (int64_t start = 0; start < frames && ok; start += chunkFrames) {
    const int64_t n = std::min(chunkFrames, frames - start);
    for (int c = 0; c < channels; ++c) {
      const auto& ch = audio.channels[static_cast<size_t>(c)];
      for (int64_t i = 0; i < n; ++i) interleaved[static_cast<size_t>(i * channels + c)] = ch[static_cast<size_t>(start + i)];
    }
    ok = sf_writef_float(file, interleaved.data(), n) == n;
  }
  std::string err = ok ? std::string() : std::string(sf_strerror(file));
  sf_write_sync(file);
  if (sf_close(file) != 0 && ok) {
    ok = false;
    err = "error while closing";
  }
  if (!ok) throw FileError(path, "write failed: " + err);
  if (std::rename(guard.path.c_str(), path.c_str()) != 0)
    throw FileError(path, std::string("cannot rename into place: ") + std::strerror(errno));
  guard.keep = true;
}

}  // namespace veska
