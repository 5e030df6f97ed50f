// A node and a BBS directory of its own, bound as the host: for fuzz targets and benchmarks,
// which run module code without the test harness. The directory goes with the object.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "host/host.h"

// A throw-away directory under /tmp, removed with the object; path ends without '/'.
struct ScratchDir {
  std::string path;
  explicit ScratchDir(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

struct ScratchBbs {
  bbshost::ScriptedLine keys;
  bbshost::FakeClock clock{1798000000};
  bbshost::Node node{keys, clock};
  std::string dir;  // ends in '/'; the system, user-file and answers directory

  ScratchBbs() {
    char tmpl[] = "/tmp/kalderus-scratch-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = std::string(tmpl) + "/";
    HostVars& v = node.vars();
    std::snprintf(v.config.userFileDir, sizeof v.config.userFileDir, "%s", dir.c_str());
    std::snprintf(v.config.systemDir, sizeof v.config.systemDir, "%s", dir.c_str());
    std::snprintf(v.answersDir, sizeof v.answersDir, "%s", dir.c_str());
    std::snprintf(v.config.sysopName, sizeof v.config.sysopName, "Sam Sysop");
    v.config.dateFormat = 1;
    v.config.passwordMask = '*';
    node.setUserFile(dir + "Users.Bbs");
    // Log lines are formatted and written, but not kept.
    node.setLogFile("/dev/null");
    HostBind(node.api());
  }
  ~ScratchBbs() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void write(const std::string& name, const void* data, size_t size) const {
    if (std::FILE* f = std::fopen((dir + name).c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
};
