#include "AudioFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "FileUtil.h"
#include "IPlugThreads.h"
#include "Messages.h"

namespace veska {

namespace {

std::runtime_error FileError(const std::string& path, const std::string& what) {
  return std::runtime_error(path + ": " + what);
}

// Long recordings read whole fill tens of megabytes that are touched once; on huge pages that
// costs a handful of page faults instead of thousands. Only advice: nothing changes if refused.
void AdviseHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = 2u << 20;
  if (bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

constexpr int64_t kPieceFrames = 65536;

// Writes 0 over every NaN; returns how many there were. A NaN is rare, so the samples are first
// summed, four sums side by side: NaN plus anything is NaN, so a sum that is a number means none
// (an infinity meeting its opposite also gives NaN, which only costs the exact pass).
int64_t ZeroNaNs(float* samples, int64_t count) {
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    s0 += samples[i];
    s1 += samples[i + 1];
    s2 += samples[i + 2];
    s3 += samples[i + 3];
  }
  for (; i < count; ++i) s0 += samples[i];
  const float sum = (s0 + s1) + (s2 + s3);
  if (sum == sum) return 0;
  int64_t nans = 0;
  for (i = 0; i < count; ++i) {
    if (samples[i] == samples[i]) continue;
    samples[i] = 0.0f;
    ++nans;
  }
  return nans;
}

bool MentionsFlac(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("flac") != std::string::npos;
}

// libsndfile's FLAC decoder seeks while it opens and reads, so from a pipe it only "loses sync".
std::runtime_error FlacFromPipe(const std::string& path) {
  return FileError(path, "FLAC cannot be read from a pipe; give it as a file");
}

// The bytes of one sample of a fixed-size sample format, or 0.
int SampleBytes(int subformat) {
  switch (subformat) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The frame count a WAV or AIFF header states, read from the file itself: libsndfile gives a
// file that can seek the length it really has, which hides a cut. -1 where the header states none
// (a streamed WAV's 0xFFFFFFFF) or cannot be read. The chunks before the audio are few; a file
// of thousands of them is not walked to the end.
int64_t HeaderFrames(int fd, bool aiff) {
  constexpr int kMaxChunks = 1000;
  unsigned char head[12], chunk[8], body[16];
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return -1;
  if (std::memcmp(head, aiff ? "FORM" : "RIFF", 4) != 0) return -1;
  uint32_t blockAlign = 0;
  off_t at = 12;
  for (int n = 0; n < kMaxChunks && pread(fd, chunk, sizeof chunk, at) == static_cast<ssize_t>(sizeof chunk); ++n) {
    const uint32_t size = aiff ? Be32(chunk + 4) : Le32(chunk + 4);
    const ssize_t got = pread(fd, body, sizeof body, at + 8);
    if (aiff && std::memcmp(chunk, "COMM", 4) == 0) return got >= 6 ? Be32(body + 2) : -1;
    if (!aiff && std::memcmp(chunk, "fmt ", 4) == 0 && got >= 14) blockAlign = body[12] | body[13] << 8;
    if (!aiff && std::memcmp(chunk, "data", 4) == 0)
      return size == 0xFFFFFFFFu || blockAlign == 0 ? -1 : static_cast<int64_t>(size / blockAlign);
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return -1;
}

// The frames a file's header states, where it states an exact count.
int64_t ClaimedFrames(const std::string& path, int fd, const SF_INFO& info) {
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX, aiff = major == SF_FORMAT_AIFF;
  // An MPEG stream's length is an estimate.
  if (info.frames == SF_COUNT_MAX || major == SF_FORMAT_MPEG) return -1;
  if (info.seekable && (wav || aiff)) {
    if (fd >= 0) return HeaderFrames(fd, aiff);
    const int own = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return -1;
    const int64_t frames = HeaderFrames(own, aiff);
    close(own);
    return frames;
  }
  // From a pipe libsndfile gives the header's count; a streamed WAV's 0xFFFFFFFF bytes is none.
  const int64_t frameBytes = static_cast<int64_t>(SampleBytes(info.format & SF_FORMAT_SUBMASK)) * info.channels;
  if (wav && (frameBytes == 0 || info.frames == 0xFFFFFFFFll / frameBytes)) return -1;
  return info.frames;
}

}  // namespace

void RequireSupportedRate(double rate, const std::string& who) {
  if (rate >= kMinSampleRate && rate <= kMaxSampleRate) return;
  char text[160];
  snprintf(text, sizeof text, "sample rate %.17g Hz is outside the supported range, %.0f to %.0f Hz", rate,
           kMinSampleRate, kMaxSampleRate);
  throw FileError(who, text);
}

SampleFormat ParseSampleFormat(const std::string& text) {
  if (text == "float") return SampleFormat::Float32;
  if (text == "pcm16") return SampleFormat::Pcm16;
  if (text == "pcm24") return SampleFormat::Pcm24;
  throw std::runtime_error("--format: " + Quoted(text) + " is not one of pcm16, pcm24, float");
}

int OutputFileFormat(const std::string& path, SampleFormat format) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  std::string ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    for (char c : path.substr(dot + 1)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  int container = 0;
  const char* name = "";
  if (ext.empty() || ext == "wav") container = SF_FORMAT_WAV, name = "WAV";
  else if (ext == "aif" || ext == "aiff") container = SF_FORMAT_AIFF, name = "AIFF";
  else if (ext == "flac") container = SF_FORMAT_FLAC, name = "FLAC";
  else if (ext == "ogg") container = SF_FORMAT_OGG, name = "Ogg";
  else throw FileError(path, "cannot write '." + ext + "' files; name the output .wav, .aif, .aiff, .flac or .ogg");
  if (container == SF_FORMAT_OGG) {
    if (format != SampleFormat::ContainerDefault)
      throw FileError(path, "Ogg holds Vorbis, which has no sample format to choose; leave out --format");
    return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  }
  if (format == SampleFormat::ContainerDefault)
    format = container == SF_FORMAT_FLAC ? SampleFormat::Pcm24 : SampleFormat::Float32;
  if (container == SF_FORMAT_FLAC && format == SampleFormat::Float32)
    throw FileError(path, std::string(name) + " holds pcm16 or pcm24, not float");
  switch (format) {
    case SampleFormat::Pcm16: return container | SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24: return container | SF_FORMAT_PCM_24;
    default: return container | SF_FORMAT_FLOAT;
  }
}

// ---- Reading ----------------------------------------------------------------------------------

AudioFileReader::AudioFileReader(const std::string& path, int maxChannels) : mPath(path) {
  int stdinFd = -1;
  if (path == "-") {
    // Two duplicates of standard input: libsndfile's, which it closes, with the file or on a
    // failed open (some of its failures close even a descriptor it was told to keep, so it never
    // gets one that must outlive it), and ours, for looking at what it could not open.
    mFd = dup(STDIN_FILENO);
    const int sfFd = mFd < 0 ? -1 : dup(mFd);
    if (sfFd < 0) {
      const int err = errno;
      Release();
      throw FileError(path, std::string("cannot read standard input: ") + std::strerror(err));
    }
    mFile = sf_open_fd(sfFd, SFM_READ, &mInfo, SF_TRUE);
    stdinFd = mFd;
  } else {
    RefuseDirectory(path);
    mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
  }
  if (!mFile) {
    const std::string why = sf_strerror(nullptr);
    struct stat st;
    const int found = stdinFd >= 0 ? fstat(stdinFd, &st) : stat(path.c_str(), &st);
    const int err = errno;
    Release();
    if (found != 0) throw FileError(path, std::string("cannot open: ") + std::strerror(err));
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && MentionsFlac(why)) throw FlacFromPipe(path);
    if (stdinFd >= 0) throw FileError(path, "standard input is not a readable audio file (" + why + ")");
    throw FileError(path, "not a readable audio file (" + why + ")");
  }
  const char* bad = nullptr;
  std::string channelsText;
  if (mInfo.channels < 1) {
    bad = "has no channels";
  } else if (maxChannels > 0 && mInfo.channels > maxChannels) {
    channelsText = std::to_string(mInfo.channels) + " channels; only mono or stereo files can be processed";
    bad = channelsText.c_str();
  } else if (mInfo.samplerate <= 0) {
    bad = "has no valid sample rate";
  } else if (mInfo.frames <= 0) {
    bad = "holds no audio frames";
  }
  if (bad) {
    const std::string what = bad;
    Release();
    throw FileError(path, what);
  }
  mClaimed = ClaimedFrames(path, mFd, mInfo);
}

AudioFileReader::~AudioFileReader() { Release(); }

void AudioFileReader::Release() {
  if (mFile) sf_close(mFile);
  mFile = nullptr;
  if (mFd >= 0) close(mFd);
  mFd = -1;
}

int64_t AudioFileReader::Read(float* const* channels, int64_t maxFrames) {
  const int n = mInfo.channels;
  int64_t total = 0;
  bool ended = false;
  while (total < maxFrames) {
    const int64_t want = std::min(maxFrames - total, kPieceFrames);
    if (mInterleaved.size() < static_cast<size_t>(want * n)) mInterleaved.resize(static_cast<size_t>(want * n));
    const sf_count_t got = sf_readf_float(mFile, mInterleaved.data(), want);
    if (got <= 0) {
      ended = true;
      break;
    }
    for (int c = 0; c < n; ++c) {
      if (!channels[c]) continue;
      const float* src = mInterleaved.data() + c;
      float* dst = channels[c] + total;
      for (sf_count_t i = 0; i < got; ++i) dst[i] = src[i * n];
    }
    total += got;
    if (got < want) {
      ended = true;
      break;
    }
  }
  mArrived += total;
  if (sf_error(mFile) != SF_ERR_NO_ERROR) {
    if (!Seekable() && (mInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) throw FlacFromPipe(mPath);
    throw FileError(mPath, std::string("read error: ") + sf_strerror(mFile));
  }
  if (ended) EndReached();
  return total;
}

void AudioFileReader::EndReached() {
  if (mEnded) return;
  mEnded = true;
  if (mClaimed > mArrived)
    Note(mPath + ": ends after " + std::to_string(mArrived) + " of the " + std::to_string(mClaimed) +
         " frames its header states");
}

AudioBuffer ReadAudioFile(const std::string& path, int maxChannels) {
  AudioFileReader reader(path, maxChannels);
  return ReadAudioFile(reader);
}

AudioBuffer ReadAudioFile(AudioFileReader& reader, int64_t maxFrames, bool* cut) {
  const std::string& path = reader.Path();
  AudioBuffer audio;
  audio.sampleRate = reader.SampleRate();
  audio.channels.assign(static_cast<size_t>(reader.NumChannels()), {});
  // Room beyond the stated length, which some formats only know roughly. A file that can seek
  // has had its length checked against its size; from a pipe the header's word is all there is,
  // and it may claim gigabytes that never come, so only a bounded part of it is trusted and the
  // rest grows as the frames arrive.
  constexpr int64_t kTrustedUnseekable = 16 * kPieceFrames;
  const int64_t expected = reader.Seekable() ? reader.StatedFrames()
                                             : std::min(reader.StatedFrames(), kTrustedUnseekable);
  for (auto& ch : audio.channels) {
    ch.resize(static_cast<size_t>(std::min(expected + kPieceFrames, maxFrames)));
    AdviseHugePages(ch.data(), ch.size() * sizeof(float));
  }
  int64_t frames = 0;
  std::vector<float*> ptrs(audio.channels.size());
  for (;;) {
    const int64_t want = std::min(kPieceFrames, maxFrames - frames);
    if (want == 0) break;
    if (static_cast<int64_t>(audio.channels[0].size()) - frames < want)
      for (auto& ch : audio.channels) ch.resize(static_cast<size_t>(std::min<int64_t>(ch.size() * 2, maxFrames)));
    for (size_t c = 0; c < ptrs.size(); ++c) ptrs[c] = audio.channels[c].data() + frames;
    const int64_t got = reader.Read(ptrs.data(), want);
    if (got == 0) break;
    frames += got;
  }
  if (cut) {
    // One frame more, read nowhere, tells whether the file went on.
    std::vector<float*> none(audio.channels.size(), nullptr);
    *cut = frames == maxFrames && reader.Read(none.data(), 1) > 0;
  }
  if (frames == 0) throw FileError(path, "holds no audio frames");
  for (auto& ch : audio.channels) ch.resize(static_cast<size_t>(frames));
  return audio;
}

// ---- Writing ----------------------------------------------------------------------------------

// libsndfile's encoders do not all pass on a failed write (FLAC and Vorbis go on as if it had
// succeeded), so every byte goes through these, which keep the first error for the writer to
// throw. A failed write also reports nothing written, so that libsndfile stops where it can.
struct WriterSink {
  AtomicFile* file;
  sf_count_t limit;
  sf_count_t pos = 0, length = 0;
  int error = 0;
  bool overLimit = false;
};

namespace {

sf_count_t SinkLength(void* user) { return static_cast<WriterSink*>(user)->length; }

sf_count_t SinkSeek(sf_count_t offset, int whence, void* user) {
  WriterSink& s = *static_cast<WriterSink*>(user);
  const sf_count_t base = whence == SEEK_CUR ? s.pos : whence == SEEK_END ? s.length : 0;
  if (base + offset < 0) return -1;
  s.pos = base + offset;
  return s.pos;
}

sf_count_t SinkRead(void* data, sf_count_t count, void* user) {
  WriterSink& s = *static_cast<WriterSink*>(user);
  sf_count_t got = 0;
  while (got < count) {
    const int64_t n = s.file->ReadAt(static_cast<char*>(data) + got, static_cast<size_t>(count - got), s.pos);
    if (n < 0) {
      if (!s.error) s.error = errno;
      break;
    }
    if (n == 0) break;
    got += n;
    s.pos += n;
  }
  return got;
}

sf_count_t SinkWrite(const void* data, sf_count_t count, void* user) {
  WriterSink& s = *static_cast<WriterSink*>(user);
  if (s.error) return 0;
  if (count > s.limit - s.pos) {
    s.error = EFBIG;
    s.overLimit = true;
    return 0;
  }
  if (const int err = s.file->WriteAt(data, static_cast<size_t>(count), s.pos)) {
    s.error = err;
    return 0;
  }
  s.pos += count;
  s.length = std::max(s.length, s.pos);
  return count;
}

sf_count_t SinkTell(void* user) { return static_cast<WriterSink*>(user)->pos; }

SF_VIRTUAL_IO gSinkIo = {SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell};

}  // namespace

int64_t ContainerByteLimit(int sfFormat) {
  // A RIFF or FORM file states its size after the first eight bytes, and its audio's, in 32 bits.
  // One byte under 4 GiB also keeps the 0xFFFFFFFF that a streamed WAV states out of reach.
  const int major = sfFormat & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF) return 0xFFFFFFFFll;
  return INT64_MAX;
}

AudioFileWriter::AudioFileWriter(const std::string& path, double sampleRate, int channels, SampleFormat format,
                                 int64_t byteLimit)
    : mPath(path), mSampleRate(sampleRate), mChannels(channels), mFormat(format), mByteLimit(byteLimit) {
  if (channels < 1) throw FileError(path, "nothing to write");
  if (!(sampleRate >= 1.0 && sampleRate <= std::numeric_limits<int>::max()))
    throw FileError(path, "invalid sample rate");
  // A lossy encoding is made once, from the whole rendered audio, which waits in a staging file
  // in the meantime: what comes in front of it later (Prepend) then costs no second generation.
  const int sfFormat = OutputFileFormat(path, format);
  mLossy = (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
  mZeroNaN = !mLossy && (sfFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT;
  if (mByteLimit < 0) mByteLimit = ContainerByteLimit(sfFormat);
  if (mLossy) {
    mFile = std::make_unique<AtomicFile>(mPath);
    mStage = std::make_unique<ScratchFile>(mPath, mFile->ScratchFolder());
  } else {
    Open();
  }
}

AudioFileWriter::~AudioFileWriter() { Close(); }

void AudioFileWriter::Open() {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = static_cast<int>(mSampleRate);
  info.channels = mChannels;
  info.format = OutputFileFormat(mPath, mFormat);
  if (!mFile) mFile = std::make_unique<AtomicFile>(mPath);
  mSink = std::make_unique<WriterSink>();
  mSink->file = mFile.get();
  mSink->limit = mByteLimit;
  mFrames = 0;
  mSnd = sf_open_virtual(&gSinkIo, SFM_WRITE, &info, mSink.get());
  if (!mSnd) {
    if (mSink->error) throw mFile->WriteError(mSink->error);
    throw FileError(mPath, std::string("cannot write: ") + sf_strerror(nullptr));
  }
  if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) sf_command(mSnd, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  CheckSink();
}

void AudioFileWriter::CheckSink() {
  if (!mSink || !mSink->error) return;
  if (mSink->overLimit) {
    const int major = OutputFileFormat(mPath, mFormat) & SF_FORMAT_TYPEMASK;
    throw FileError(mPath, std::string("the output would pass 4 GiB, more than ") +
                               (major == SF_FORMAT_AIFF ? "an AIFF" : "a WAV") +
                               " file can state in its header; write .flac or .ogg for audio this long");
  }
  throw mFile->WriteError(mSink->error);
}

void AudioFileWriter::Close() {
  if (mSnd) sf_close(mSnd);
  mSnd = nullptr;
}

void AudioFileWriter::Write(const float* const* channels, int64_t frames) {
  const int n = mChannels;
  for (int64_t start = 0; start < frames;) {
    const int64_t count = std::min(kPieceFrames, frames - start);
    if (mInterleaved.size() < static_cast<size_t>(count * n)) mInterleaved.resize(static_cast<size_t>(count * n));
    for (int c = 0; c < n; ++c) {
      const float* src = channels[c] + start;
      float* dst = mInterleaved.data() + c;
      for (int64_t i = 0; i < count; ++i) dst[i * n] = src[i];
    }
    if (mZeroNaN) mNaNs += ZeroNaNs(mInterleaved.data(), count * n);
    if (mStage) {
      mStage->Append(mInterleaved.data(), static_cast<size_t>(count * n) * sizeof(float));
      mStagedPieces.push_back(count);
    } else {
      const sf_count_t wrote = sf_writef_float(mSnd, mInterleaved.data(), count);
      CheckSink();
      if (wrote != count) throw FileError(mPath, std::string("write failed: ") + sf_strerror(mSnd));
    }
    start += count;
    mFrames += count;
  }
}

void AudioFileWriter::Prepend(const float* const* channels, int64_t frames) {
  if (mStage) {
    mPrefix.assign(static_cast<size_t>(mChannels), {});
    for (int c = 0; c < mChannels; ++c) mPrefix[static_cast<size_t>(c)].assign(channels[c], channels[c] + frames);
    mFrames += frames;
    return;
  }
  // The frames so far are read back from the old temporary file, which holds them exactly, into
  // a new one behind the prefix; the old file goes when its AtomicFile does.
  CloseFile();
  std::unique_ptr<AtomicFile> old = std::move(mFile);
  const int64_t had = mFrames;
  Open();
  Write(channels, frames);
  if (had == 0) return;
  AudioFileReader back(old->ReadPath(), 0);
  std::vector<std::vector<float>> piece(static_cast<size_t>(mChannels), std::vector<float>(kPieceFrames));
  std::vector<float*> ptrs(piece.size());
  for (size_t c = 0; c < piece.size(); ++c) ptrs[c] = piece[c].data();
  int64_t copied = 0;
  while (const int64_t got = back.Read(ptrs.data(), kPieceFrames)) {
    Write(ptrs.data(), got);
    copied += got;
  }
  if (copied != had) throw FileError(mPath, "write failed: the output could not be read back");
}

// Encodes the staged audio, behind the prefix if there is one.
void AudioFileWriter::EncodeStage() {
  std::unique_ptr<ScratchFile> stage = std::move(mStage);
  const int64_t frames = mFrames;
  Open();
  if (!mPrefix.empty()) {
    std::vector<const float*> ptrs;
    for (const auto& ch : mPrefix) ptrs.push_back(ch.data());
    Write(ptrs.data(), static_cast<int64_t>(mPrefix[0].size()));
  }
  // Vorbis's pages depend on how the audio is handed over, so it goes in the pieces it came in.
  std::vector<float> piece(static_cast<size_t>(kPieceFrames * mChannels));
  const size_t frameBytes = sizeof(float) * static_cast<size_t>(mChannels);
  int64_t at = 0;
  for (const int64_t count : mStagedPieces) {
    const size_t bytes = static_cast<size_t>(count) * frameBytes;
    for (size_t got = 0; got < bytes;) {
      const size_t n = stage->ReadAt(reinterpret_cast<char*>(piece.data()) + got, bytes - got, at + static_cast<int64_t>(got));
      if (n == 0) throw FileError(mPath, "write failed: its staging file in " + mFile->ScratchFolder() + " ended early");
      got += n;
    }
    const sf_count_t wrote = sf_writef_float(mSnd, piece.data(), count);
    CheckSink();
    if (wrote != count) throw FileError(mPath, std::string("write failed: ") + sf_strerror(mSnd));
    at += static_cast<int64_t>(bytes);
  }
  mFrames = frames;
}

void AudioFileWriter::CloseFile() {
  if (!mSnd) return;
  const int closed = sf_close(mSnd);
  mSnd = nullptr;
  CheckSink();
  if (closed != 0) throw FileError(mPath, "write failed: error while closing");
}

void AudioFileWriter::Finish() {
  if (mStage) EncodeStage();
  if (!mSnd) return;
  CloseFile();
  if (mNaNs > 0)
    Note(mPath + ": " + std::to_string(mNaNs) + (mNaNs == 1 ? " sample was" : " samples were") +
         " NaN (not a number), written as 0: an integer format holds no NaN");
}

void AudioFileWriter::Commit() {
  Finish();
  mFile->Commit();
}

// ---- Writing behind the rendering ---------------------------------------------------------------

AudioWriteBehind::AudioWriteBehind(AudioFileWriter& writer, int channels, int64_t maxFrames)
    : mWriter(writer), mChannels(channels) {
  for (Piece& p : mPieces) p.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(maxFrames)));
  mThread = iplug::StartThread([this] { Run(); });
}

AudioWriteBehind::~AudioWriteBehind() { Stop(); }

void AudioWriteBehind::Stop() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopping = true;
  }
  mChanged.notify_all();
  if (mThread.joinable()) mThread.join();
}

void AudioWriteBehind::Write(const float* const* channels, int64_t frames) {
  if (frames <= 0) return;
  std::unique_lock<std::mutex> lock(mMutex);
  mChanged.wait(lock, [this] { return mCount < kDepth || mError; });
  if (mError) std::rethrow_exception(mError);
  Piece& p = mPieces[(mHead + mCount) % kDepth];
  lock.unlock();
  // The slot past the queue is the writer thread's only once it is counted in.
  for (int c = 0; c < mChannels; ++c) std::copy_n(channels[c], frames, p.channels[static_cast<size_t>(c)].begin());
  p.frames = frames;
  lock.lock();
  ++mCount;
  lock.unlock();
  mChanged.notify_all();
}

void AudioWriteBehind::Finish() {
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mCount == 0 || mError; });
  }
  Stop();
  if (mError) std::rethrow_exception(mError);
}

void AudioWriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    mChanged.wait(lock, [this] { return mCount > 0 || mStopping; });
    if (mStopping || mError) return;
    Piece& p = mPieces[mHead];
    lock.unlock();
    std::exception_ptr error;
    std::vector<const float*> ptrs;
    for (const auto& ch : p.channels) ptrs.push_back(ch.data());
    try {
      mWriter.Write(ptrs.data(), p.frames);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) mError = error;
    mHead = (mHead + 1) % kDepth;
    --mCount;
    mChanged.notify_all();
    if (mError) return;
  }
}

void WriteAudioFile(const std::string& path, const AudioBuffer& audio, SampleFormat format) {
  if (audio.channels.empty()) throw FileError(path, "nothing to write");
  AudioFileWriter writer(path, audio.sampleRate, audio.NumChannels(), format);
  std::vector<const float*> ptrs;
  for (const auto& ch : audio.channels) ptrs.push_back(ch.data());
  writer.Write(ptrs.data(), audio.NumFrames());
  writer.Commit();
}

}  // namespace veska
