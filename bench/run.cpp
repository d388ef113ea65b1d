// The whole `veska process` run over a 60-second stereo file at 48 kHz, against the time that
// ProcessBlock alone takes on the same audio with the same settings, at 1x and 2x oversampling.
// The difference is what starting the program, loading the plug-in, reading, converting and
// writing the file add. The run and the ProcessBlock pass alternate, so that the load of a shared
// machine hits both alike, and the median of the ratios is printed. Both run on the processor the
// bench starts on (on a virtual machine the processors may differ in speed by half), so the
// figure is the processor cost of the run; the writing thread's overlap does not count.
// Given an older build of `veska`, its run over the same file with the same settings is timed
// in alternation with this one, and the speed-up (old time over new) is printed beside.
//   build/bench/bench_run [--runs N] [--old PATH-TO-OLD-veska]
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "AudioFile.h"
#include "DefaultSignal.h"
#include "Veska.h"

extern char** environ;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 60;
constexpr double kGoal = 1.25;

using Clock = std::chrono::steady_clock;

std::string ExecutableDir() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The built-in drums and bass, repeated to the length of a song.
veska::AudioBuffer Song() {
  const veska::AudioBuffer loop = veska::MakeDefaultSignal(kRate);
  veska::AudioBuffer song;
  song.sampleRate = kRate;
  song.channels.resize(2);
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  for (int c = 0; c < 2; ++c) {
    auto& ch = song.channels[static_cast<size_t>(c)];
    ch.resize(frames);
    for (size_t i = 0; i < frames; ++i) ch[i] = loop.channels[static_cast<size_t>(c)][i % loop.channels[0].size()];
  }
  return song;
}

// Seconds for one `veska process` run, start to exit; cpu receives the processor time it used on
// all its threads (user and system).
double RunVeska(const std::vector<std::string>& args, double& cpu) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "bench_run: cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_run: veska process failed\n");
    std::exit(1);
  }
  return seconds;
}

// Seconds spent inside ProcessBlock over the whole song, as the render road calls it: blocks of
// 512, double channels, an empty side-chain channel, flush-to-zero and denormals-are-zero on.
// Only the calls themselves are timed.
double ProcessBlockPass(const veska::AudioBuffer& song, bool oversampling) {
#if defined(__SSE2__)
  const unsigned int savedCsr = _mm_getcsr();
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
  auto plug = std::make_unique<Veska>(iplug::InstanceInfo{});
  plug->PrepareProcessing(kRate, kBlock, 2, 0, 2);
  plug->GetParam(kOversampling)->Set(oversampling ? 1.0 : 0.0);
  plug->OnParamChange(kOversampling);
  std::vector<double> inL(kBlock), inR(kBlock), side(kBlock, 0.0), none(kBlock, 0.0), outL(kBlock), outR(kBlock);
  double* ins[4] = {inL.data(), inR.data(), side.data(), none.data()};
  double* outs[2] = {outL.data(), outR.data()};
  const size_t frames = song.channels[0].size();
  double total = 0.0;
  for (size_t pos = 0; pos < frames; pos += kBlock) {
    const int n = static_cast<int>(std::min<size_t>(kBlock, frames - pos));
    std::copy_n(song.channels[0].begin() + static_cast<std::ptrdiff_t>(pos), n, inL.begin());
    std::copy_n(song.channels[1].begin() + static_cast<std::ptrdiff_t>(pos), n, inR.begin());
    const auto t0 = Clock::now();
    plug->ProcessBlock(ins, outs, n);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
#if defined(__SSE2__)
  _mm_setcsr(savedCsr);
#endif
  return total;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string oldVeska;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--old") == 0) oldVeska = argv[i + 1];
  }

  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
  }

  char dirTemplate[] = "/tmp/veska-bench-run-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const std::string dir = dirTemplate;
  const std::string in = dir + "/song.wav", out = dir + "/out.wav";
  const veska::AudioBuffer song = Song();
  veska::WriteAudioFile(in, song, veska::SampleFormat::Float32);
  const std::string veska = ExecutableDir() + "/../veska";

  std::printf("veska process over %d s of stereo audio at %.0f Hz, blocks of %d, %d runs each\n", kSeconds, kRate,
              kBlock, runs);
  for (int os = 0; os < 2; ++os) {
    std::vector<std::string> args = {veska, "process", in, out, "--quiet"};
    if (os) args.insert(args.end(), {"--set", "Oversampling=1"});
    std::vector<std::string> oldArgs = args;
    if (!oldVeska.empty()) oldArgs[0] = oldVeska;
    std::vector<double> walls, cpus, blocks, ratios, cpuRatios, oldWalls, speedups;
    for (int r = 0; r < runs; ++r) {
      double cpu = 0.0, oldCpu = 0.0;
      // The old build goes first in every other run, so that neither gains from its place.
      const bool oldFirst = !oldVeska.empty() && r % 2 == 0;
      if (oldFirst) oldWalls.push_back(RunVeska(oldArgs, oldCpu));
      const double wall = RunVeska(args, cpu);
      if (!oldVeska.empty() && !oldFirst) oldWalls.push_back(RunVeska(oldArgs, oldCpu));
      if (!oldVeska.empty()) speedups.push_back(oldWalls.back() / wall);
      const double block = ProcessBlockPass(song, os == 1);
      walls.push_back(wall);
      cpus.push_back(cpu);
      blocks.push_back(block);
      ratios.push_back(wall / block);
      cpuRatios.push_back(cpu / block);
      if (std::getenv("BENCH_RUN_VERBOSE")) std::printf("  run %d: whole %.3f s, processor %.3f s, ProcessBlock %.3f s\n", r, wall, cpu, block);
    }
    const double ratio = Median(ratios);
    std::printf("%dx: whole run %.3f s (processor time %.3f s), ProcessBlock %.3f s (medians)\n", os + 1,
                Median(walls), Median(cpus), Median(blocks));
    std::printf("%dx: whole run / ProcessBlock %.3f (goal <= %.2f) %s; processor time / ProcessBlock %.3f\n", os + 1,
                ratio, kGoal, ratio <= kGoal ? "ok" : "OVER", Median(cpuRatios));
    if (!oldVeska.empty()) {
      std::printf("%dx: old build's whole run %.3f s (median); old / new %.3f (runs %.3f to %.3f)\n", os + 1,
                  Median(oldWalls), Median(speedups), *std::min_element(speedups.begin(), speedups.end()),
                  *std::max_element(speedups.begin(), speedups.end()));
    }
  }
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir.c_str());
  return 0;
}
