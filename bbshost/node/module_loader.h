// Loads modules (NAME.so) and calls their entry. A module that returns 0 is unloaded; one that
// returns -1 stays resident until the loader goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host_api.h"

namespace bbshost {

// An open module: closed when its owner goes, unless given up.
class ModuleHandle {
 public:
  explicit ModuleHandle(void* handle = nullptr) : handle_(handle) {}
  ~ModuleHandle();
  ModuleHandle(ModuleHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ModuleHandle& operator=(ModuleHandle&& other) noexcept;
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

class ModuleLoader {
 public:
  explicit ModuleLoader(std::string moduleDir);
  // Looks for a module in each directory in turn; the first that holds NAME.so has it.
  explicit ModuleLoader(std::vector<std::string> moduleDirs);
  ~ModuleLoader();
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // Only letters, digits, '_' and '-': a module name is never a path.
  static bool ValidName(const std::string& name);
  // The first directory's NAME.so that exists; the first directory's when none does.
  std::string pathOf(const std::string& name) const;

  // Loads the module and calls its entry; false with error set when it cannot be loaded.
  // result gets the entry's result. Nothing is thrown through the module: a hang-up reaches
  // it as the services' answers, and its entry returns (host/host_api.h, "After a hang-up").
  bool run(const std::string& name, const HostApi* api, const std::vector<std::string>& args, int& result,
           std::string& error);
  bool isResident(const std::string& name) const;

 private:
  struct Loaded {
    std::string name;
    ModuleHandle handle;
  };
  std::vector<std::string> dirs_;  // each ends in '/'
  std::vector<Loaded> resident_;
};

// The directory the running program was started from, ending in '/'.
std::string ProgramDirectory();

// Where modules are looked for: the configured directory alone when there is one; otherwise
// lib/bbshost beside the program's bin directory (an installed copy, under any prefix), then
// the program's own directory (the build tree).
std::vector<std::string> ModuleDirectories(const std::string& configured,
                                           const std::string& programDir = ProgramDirectory());

}  // namespace bbshost
