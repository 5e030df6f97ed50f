/*
 * Finds NAME.so in a list of directories, opens it, calls its module_main and decides by the
 * result whether it stays in memory. A ModuleHandle owns the open library, so an early return from
 * run closes it, while a result of -1 moves it to the resident list. ProgramDirectory and
 * ModuleDirectories work out the directories a loader can be given.
 */
#include "bbshost/node/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>

namespace bbshost {

ModuleHandle::~ModuleHandle() {
  if (handle_) dlclose(handle_);
}

ModuleHandle& ModuleHandle::operator=(ModuleHandle&& other) noexcept {
  // Without this check a move onto itself would close the library and lose the handle.
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

ModuleLoader::ModuleLoader(std::string moduleDir) : ModuleLoader(std::vector<std::string>{std::move(moduleDir)}) {}

ModuleLoader::ModuleLoader(std::vector<std::string> moduleDirs) : dirs_(std::move(moduleDirs)) {
  // pathOf takes dirs_.front(), so the list needs at least one entry. An empty entry gets no slash
  // below, which would turn it into the root.
  if (dirs_.empty()) dirs_.emplace_back();
  for (std::string& dir : dirs_)
    if (!dir.empty() && dir.back() != '/') dir += '/';
}

ModuleLoader::~ModuleLoader() {
  // The last loaded goes first.
  while (!resident_.empty()) resident_.pop_back();
}

bool ModuleLoader::ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  return true;
}

std::string ModuleLoader::pathOf(const std::string& name) const {
  std::string lower;
  for (unsigned char c : name) lower += static_cast<char>(std::tolower(c));
  for (const std::string& dir : dirs_)
    if (access((dir + lower + ".so").c_str(), F_OK) == 0) return dir + lower + ".so";
  return dirs_.front() + lower + ".so";
}

bool ModuleLoader::isResident(const std::string& name) const {
  for (const auto& m : resident_)
    if (m.name == name) return true;
  return false;
}

bool ModuleLoader::run(const std::string& name, const HostApi* api, const std::vector<std::string>& args, int& result,
                       std::string& error) {
  if (!ValidName(name)) {
    error = "not a module name: \"" + name + "\"";
    return false;
  }
  if (isResident(name)) {
    error = name + " is already resident";
    return false;
  }
  const std::string path = pathOf(name);
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a call; RTLD_LOCAL
  // keeps one module's names out of another's.
  ModuleHandle handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    if (dirs_.size() > 1 && access(path.c_str(), F_OK) != 0) {
      error += " (looked in";
      for (const std::string& dir : dirs_) error += " " + dir;
      error += ")";
    }
    return false;
  }
  auto entry = reinterpret_cast<ModuleMainFn>(dlsym(handle.get(), "module_main"));
  if (!entry) {
    error = path + " has no module_main";
    return false;
  }

  // The entry gets writable copies, the name as argv[0] and a null at the end: two args give argc
  // 3. The copies are gone once run returns.
  std::vector<std::string> argStore = args;
  argStore.insert(argStore.begin(), name);
  std::vector<char*> argv;
  argv.reserve(argStore.size() + 1);
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  result = entry(api, static_cast<int>(argStore.size()), argv.data());
  if (result == -1) resident_.push_back({name, std::move(handle)});
  return true;
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::vector<std::string> ModuleDirectories(const std::string& configured, const std::string& programDir) {
  if (!configured.empty()) return {configured};
  std::string dir = programDir.empty() ? "./" : programDir;
  if (dir.back() != '/') dir += '/';
  // cmake --install puts the program in bin/ and the modules in lib/bbshost/.
  std::string installed = std::filesystem::path(dir + "../lib/bbshost/").lexically_normal().string();
  // A programDir of "/opt/x/bin" gives "/opt/x/lib/bbshost/", then "/opt/x/bin/".
  return {installed, dir};
}

}  // namespace bbshost
