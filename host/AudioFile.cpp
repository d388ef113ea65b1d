#include "AudioFile.h"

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
  if (path == "-") {
    // Standard input, which libsndfile closes with the file: a duplicate of it.
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) throw FileError(path, std::string("cannot read standard input: ") + std::strerror(errno));
    mFile = sf_open_fd(fd, SFM_READ, &mInfo, SF_TRUE);
    if (!mFile) {
      close(fd);
      throw FileError(path, std::string("standard input is not a readable audio file (") + sf_strerror(nullptr) + ")");
    }
  } else {
    RefuseDirectory(path);
    mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
  }
  if (!mFile) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
    throw FileError(path, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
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
    sf_close(mFile);
    mFile = nullptr;
    throw FileError(path, what);
  }
}

AudioFileReader::~AudioFileReader() {
  if (mFile) sf_close(mFile);
}

int64_t AudioFileReader::Read(float* const* channels, int64_t maxFrames) {
  const int n = mInfo.channels;
  int64_t total = 0;
  while (total < maxFrames) {
    const int64_t want = std::min(maxFrames - total, kPieceFrames);
    if (mInterleaved.size() < static_cast<size_t>(want * n)) mInterleaved.resize(static_cast<size_t>(want * n));
    const sf_count_t got = sf_readf_float(mFile, mInterleaved.data(), want);
    if (got <= 0) break;
    for (int c = 0; c < n; ++c) {
      if (!channels[c]) continue;
      const float* src = mInterleaved.data() + c;
      float* dst = channels[c] + total;
      for (sf_count_t i = 0; i < got; ++i) dst[i] = src[i * n];
    }
    total += got;
    if (got < want) break;
  }
  if (sf_error(mFile) != SF_ERR_NO_ERROR) throw FileError(mPath, std::string("read error: ") + sf_strerror(mFile));
  return total;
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
  sf_count_t pos = 0, length = 0;
  int error = 0;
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

AudioFileWriter::AudioFileWriter(const std::string& path, double sampleRate, int channels, SampleFormat format)
    : mPath(path), mSampleRate(sampleRate), mChannels(channels), mFormat(format) {
  if (channels < 1) throw FileError(path, "nothing to write");
  if (!(sampleRate >= 1.0 && sampleRate <= std::numeric_limits<int>::max()))
    throw FileError(path, "invalid sample rate");
  // A lossy encoding is made once, from the whole rendered audio, which waits in a staging file
  // in the meantime: what comes in front of it later (Prepend) then costs no second generation.
  mLossy = (OutputFileFormat(path, format) & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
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
  if (mSink && mSink->error) throw mFile->WriteError(mSink->error);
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
  Finish();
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

void AudioFileWriter::Finish() {
  if (mStage) EncodeStage();
  if (!mSnd) return;
  const int closed = sf_close(mSnd);
  mSnd = nullptr;
  CheckSink();
  if (closed != 0) throw FileError(mPath, "write failed: error while closing");
}

void AudioFileWriter::Commit() {
  Finish();
  mFile->Commit();
}

// ---- Writing behind the rendering ---------------------------------------------------------------

AudioWriteBehind::AudioWriteBehind(AudioFileWriter& writer, int channels, int64_t maxFrames)
    : mWriter(writer), mChannels(channels) {
  for (Piece& p : mPieces) p.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(maxFrames)));
  // The termination signals go to the main thread, which the temporary files' table serves.
  WithTerminationSignalsBlocked([this] {
    mThread = std::thread([this] { Run(); });
    return 0;
  });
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
