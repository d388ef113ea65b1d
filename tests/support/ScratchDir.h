// A private scratch folder for a test, under $TMPDIR (or /tmp), removed with all it holds when the
// test ends, through a failed assertion or an exception too. A test process killed outright (CTest's
// timeout) runs no destructor: the folder's name carries the process's ID, and every new scratch
// folder first removes those whose process is gone, so a killed run leaves nothing for long.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ScratchDir {
  std::string path;

  ScratchDir() {
    const std::string root = Root();
    RemoveAbandoned(root);
    std::string tmpl = root + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch folder in " + root);
    path = tmpl;
  }
  ~ScratchDir() { RemoveTree(path); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // Writes the bytes as the file name; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
    return *this / name;
  }
  // Every name in the folder, hidden ones too, sorted: a temporary left behind shows here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static constexpr const char* kPrefix = "veska-test-";

  static std::string Root() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }
  static void RemoveTree(const std::string& dir) {
    nftw(dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  // Folders named veska-test-PID-XXXXXX whose process no longer runs.
  static void RemoveAbandoned(const std::string& root) {
    DIR* d = opendir(root.c_str());
    if (!d) return;
    const std::string prefix = kPrefix;
    std::vector<std::string> gone;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      char* end = nullptr;
      const long pid = strtol(name.c_str() + prefix.size(), &end, 10);
      if (pid <= 0 || *end != '-') continue;
      if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) gone.push_back(root + "/" + name);
    }
    closedir(d);
    for (const std::string& dir : gone) RemoveTree(dir);
  }
};
