// `veska` run in the background, its standard output and error in files, for tests that act on
// it while it runs (a signal, the X server going) and read its peak memory at the end.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScratchDir.h"

struct BackgroundCommand {
  pid_t pid = -1;
  std::string out, err;
  long peakKB = 0;  // the ended command's peak resident memory

  // env: variables set for the command alone, such as DISPLAY.
  BackgroundCommand(const std::vector<std::string>& args, const std::string& dir,
                    const std::vector<std::pair<std::string, std::string>>& env = {})
      : out(dir + "/out.txt"), err(dir + "/err.txt") {
    pid = fork();
    if (pid == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv;
      const std::string exe = std::string(VESKA_BUILD_DIR) + "/veska";
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  // The exit status (128 + N for signal N), or -1 if it has not ended within the time.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      rusage usage{};
      if (wait4(pid, &status, WNOHANG, &usage) == pid) {
        pid = -1;
        peakKB = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  bool Running() const { return pid > 0 && kill(pid, 0) == 0; }
  ~BackgroundCommand() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
};

// The threads of process pid but its main one that would take SIGINT, SIGTERM or SIGHUP (by
// their SigBlk in /proc), as "TID (NAME) SigBlk MASK"; `others` counts the threads checked.
inline std::vector<std::string> ThreadsTakingEndingSignals(pid_t pid, int* others = nullptr) {
  std::vector<std::string> taking;
  if (others) *others = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return {"no " + tasks};
  while (dirent* e = readdir(d)) {
    const std::string tid = e->d_name;
    if (tid == "." || tid == ".." || tid == std::to_string(pid)) continue;
    std::ifstream status(tasks + "/" + tid + "/status");
    std::string line, name, mask;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("SigBlk:", 0) == 0) mask = line.substr(line.find_first_not_of(" \t", 7));
    }
    if (mask.empty()) continue;  // the thread ended meanwhile
    if (others) ++*others;
    const unsigned long long blocked = std::stoull(mask, nullptr, 16);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
      if (!(blocked & (1ull << (sig - 1)))) {
        taking.push_back(tid + " (" + name + ") SigBlk " + mask);
        break;
      }
  }
  closedir(d);
  return taking;
}

// Waits up to `seconds` until the command has begun an output in dir: a name there that is not
// in `before`, a descriptor open on a file there that is neither its standard output nor error
// (a temporary file without a name), or one of `before` whose bytes are no longer `oldBytes`.
inline bool WaitForOutputIn(const BackgroundCommand& c, const ScratchDir& scratch, const std::vector<std::string>& before,
                            const std::string& oldBytes, int seconds) {
  const std::string& dir = scratch.path;
  auto changed = [&](const std::string& name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return bytes != oldBytes;
  };
  auto holdsOne = [&] {
    const std::string fds = "/proc/" + std::to_string(c.pid) + "/fd";
    bool found = false;
    if (DIR* d = opendir(fds.c_str())) {
      while (dirent* e = readdir(d)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string t(target, size_t(n));
        if (t.rfind(dir + "/", 0) == 0 && t != c.out && t != c.err && t.find(".txt") == std::string::npos) found = true;
      }
      closedir(d);
    }
    return found;
  };
  for (int i = 0; i < seconds * 50; ++i) {
    std::vector<std::string> now = scratch.Names();
    now.erase(std::remove_if(now.begin(), now.end(), [](const std::string& n) { return n == "out.txt" || n == "err.txt"; }),
              now.end());
    if (now != before || holdsOne()) return true;
    for (const std::string& n : before)
      if (n.find(".png") != std::string::npos && changed(n)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
