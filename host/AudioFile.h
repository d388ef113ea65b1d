// Reading and writing audio files for the command-line host (libsndfile).
#pragma once

#include <sndfile.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veska {

class AtomicFile;
class ScratchFile;
struct WriterSink;

// Non-interleaved single-precision audio, as the format's render call takes it.
struct AudioBuffer {
  double sampleRate = 0.0;
  std::vector<std::vector<float>> channels;

  int NumChannels() const { return static_cast<int>(channels.size()); }
  int64_t NumFrames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

// The sample rates the host runs the plug-in at, for files and for the built-in signal alike.
inline constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 768000.0;
// Throws std::runtime_error "WHO: sample rate R Hz is outside the supported range, 8000 to
// 768000 Hz" for any other rate.
void RequireSupportedRate(double rate, const std::string& who);

// ContainerDefault: float in WAV and AIFF, pcm24 in FLAC, Vorbis in Ogg.
enum class SampleFormat { Float32, Pcm16, Pcm24, ContainerDefault };

// "float", "pcm16" or "pcm24"; throws std::runtime_error naming the option otherwise.
SampleFormat ParseSampleFormat(const std::string& text);

// The libsndfile format for a file named path: the container follows the extension (.wav, none,
// .aif, .aiff, .flac, .ogg, in any case), the sample format goes within it. An extension that
// cannot be written, or a sample format the container cannot hold, is refused with a
// std::runtime_error naming the file.
int OutputFileFormat(const std::string& path, SampleFormat format);

// Reads any file libsndfile understands, a piece at a time, into separate channels; "-" is
// standard input.
// maxChannels limits what is accepted (0: any number); a file with more channels, a missing or
// unreadable file, or one whose header states no frames is refused with a std::runtime_error
// whose message names the file. FLAC cannot be read from a pipe (libsndfile's decoder needs to
// seek), which the message says. A file that ends before the frames its header states is read to
// its end, with one note saying how many of them came.
class AudioFileReader {
 public:
  AudioFileReader(const std::string& path, int maxChannels);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  const std::string& Path() const { return mPath; }
  int NumChannels() const { return mInfo.channels; }
  double SampleRate() const { return mInfo.samplerate; }
  // The length the header states; some formats only know it roughly.
  int64_t StatedFrames() const { return mInfo.frames; }
  // False for a pipe: then the stated length is the header's claim alone.
  bool Seekable() const { return mInfo.seekable != 0; }
  // Reads up to maxFrames frames, channel c to channels[c] (a null pointer skips that channel).
  // Returns the frames read, 0 at the end; throws on a read error.
  int64_t Read(float* const* channels, int64_t maxFrames);

 private:
  void Release();
  void EndReached();
  std::string mPath;
  SF_INFO mInfo{};
  SNDFILE* mFile = nullptr;
  int mFd = -1;  // a duplicate of standard input of our own, apart from libsndfile's
  int64_t mClaimed = -1;  // the frames the header states, -1 where it states no exact count
  int64_t mArrived = 0;
  bool mEnded = false;
  std::vector<float> mInterleaved;
};

// The largest file a container's 32-bit size fields describe (WAV, AIFF), or INT64_MAX; sfFormat
// as OutputFileFormat gives it.
int64_t ContainerByteLimit(int sfFormat);

// Writes an audio file (container and sample format as OutputFileFormat says) a piece at a time.
// The data goes to an AtomicFile, put into place once it is complete, so a failure never leaves
// a partial file under the target's name; every byte's write is checked, whatever the encoder
// makes of a failure. PCM output is clipped rather than wrapped, and a NaN sample, which an
// integer format cannot hold, is written as 0 with one note at Finish() giving their count (a
// float output keeps it). A lossy encoding (Ogg) is made at Finish() from the audio staged
// losslessly until then.
// A file that would grow past byteLimit (by default ContainerByteLimit: 4 GiB for WAV and AIFF,
// whose headers could not state its length) is refused with a std::runtime_error when a write
// would cross it; nothing is put into place then.
class AudioFileWriter {
 public:
  AudioFileWriter(const std::string& path, double sampleRate, int channels, SampleFormat format,
                  int64_t byteLimit = -1);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  void Write(const float* const* channels, int64_t frames);
  // Puts frames before everything written so far (a lossless file is rewritten once; a lossy
  // one is still encoded once).
  void Prepend(const float* const* channels, int64_t frames);
  int64_t FramesWritten() const { return mFrames; }
  // Completes the file, which File() then commits, alone or together with other outputs.
  void Finish();
  AtomicFile& File() { return *mFile; }
  // Finish(), then puts the file into place: to any reader it is whole or absent, and its data
  // is on the disk before its name is.
  void Commit();

 private:
  void Open();
  void Close();
  void CloseFile();
  void CheckSink();
  void EncodeStage();
  std::string mPath;
  double mSampleRate;
  int mChannels;
  SampleFormat mFormat;
  int64_t mByteLimit;
  bool mZeroNaN = false;  // an integer format: a NaN goes in as 0
  int64_t mNaNs = 0;
  std::unique_ptr<AtomicFile> mFile;
  std::unique_ptr<WriterSink> mSink;  // libsndfile's way to mFile
  SNDFILE* mSnd = nullptr;
  bool mLossy = false;
  std::unique_ptr<ScratchFile> mStage;  // a lossy output's audio until Finish(), interleaved
  std::vector<int64_t> mStagedPieces;       // the frames of each piece staged, in order
  std::vector<std::vector<float>> mPrefix;  // what Prepend() puts in front of the stage
  int64_t mFrames = 0;
  std::vector<float> mInterleaved;
};

// Hands pieces to an AudioFileWriter on a thread of its own, so that interleaving, encoding and
// the disk overlap the rendering. Write() copies the piece and returns at once unless every
// buffer is still waiting to be written; an error of the writer comes back from the next
// Write() or from Finish().
class AudioWriteBehind {
 public:
  AudioWriteBehind(AudioFileWriter& writer, int channels, int64_t maxFrames);
  ~AudioWriteBehind();  // stops the thread; pieces not yet written are dropped
  AudioWriteBehind(const AudioWriteBehind&) = delete;
  AudioWriteBehind& operator=(const AudioWriteBehind&) = delete;

  void Write(const float* const* channels, int64_t frames);
  // Waits until every piece is written, then stops the thread.
  void Finish();

 private:
  static constexpr int kDepth = 3;
  struct Piece {
    std::vector<std::vector<float>> channels;
    int64_t frames = 0;
  };
  void Run();
  void Stop();
  AudioFileWriter& mWriter;
  int mChannels;
  Piece mPieces[kDepth];
  int mHead = 0, mCount = 0;  // pieces [mHead, mHead + mCount) wait to be written, in order
  bool mStopping = false;
  std::exception_ptr mError;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::thread mThread;
};

// A whole file read through AudioFileReader; one that yields no frames is refused.
AudioBuffer ReadAudioFile(const std::string& path, int maxChannels);
// The rest of an open file, whole, or at most its next maxFrames frames; *cut then says whether
// the file went on past them.
AudioBuffer ReadAudioFile(AudioFileReader& reader, int64_t maxFrames = INT64_MAX, bool* cut = nullptr);

// A whole buffer written through AudioFileWriter.
void WriteAudioFile(const std::string& path, const AudioBuffer& audio, SampleFormat format);

}  // namespace veska
