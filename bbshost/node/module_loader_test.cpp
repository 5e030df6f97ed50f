/*
 * Runs the loader on a real probe library and checks what a caller of it relies on: unloading or
 * staying resident by the entry's result, refusal of bad names, and the order in which directories
 * are searched. The probe writes a line to the node's screen, which proves that its entry ran. The
 * last test covers the choice of directories alone and needs none of them to exist.
 */
#include "bbshost/node/module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness.h"

namespace {

class ModuleLoaderTest : public ModuleTest {};

TEST_F(ModuleLoaderTest, UnloadsAfterZeroAndKeepsAResidentOne) {
  bbshost::ModuleLoader loader(PROBE_MODULE_DIR);
  // A value that neither run below returns, so the 0 must have come from the module.
  int result = 99;
  std::string error;
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(row(1), "probe 1 1 probe_module");
  // Unloaded: a second load starts with fresh module globals.
  node.gotoXY(1, 2);
  // Had the first run left the module resident, this call would be refused.
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(row(2), "probe 1 1 probe_module");
  EXPECT_FALSE(loader.isResident("probe_module"));

  // With this level the probe returns -1, and the loader keeps it.
  node.vars().user.level = 999;
  node.gotoXY(1, 3);
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(loader.isResident("probe_module"));
  // Refused before anything is opened, because the name is now on the resident list.
  EXPECT_FALSE(loader.run("probe_module", node.api(), {}, result, error));
}

TEST_F(ModuleLoaderTest, NamesThatAreNoModuleAreRefused) {
  bbshost::ModuleLoader loader(PROBE_MODULE_DIR);
  struct Case {
    const char* name;
    // The first three are stopped by the name check; the last is a proper name and gets as far as
    // opening the file.
    const char* error;
  } kCases[] = {
      {"../probe_module", "not a module name"},
      {"a/b", "not a module name"},
      {"", "not a module name"},
      {"no_such_module", "cannot load"},
  };
  for (const auto& c : kCases) {
    int result = 0;
    std::string error;
    EXPECT_FALSE(loader.run(c.name, node.api(), {}, result, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(ModuleLoaderTest, LooksInEachDirectoryInTurn) {
  namespace fs = std::filesystem;
  const std::string empty = dir + "none/", copy = dir + "copy/";
  // An existing directory without the module must be passed over just like a missing one.
  fs::create_directories(empty);
  fs::create_directories(copy);
  const std::string probe = std::string(PROBE_MODULE_DIR) + "/probe_module.so";

  // Found in the second directory when the first has no such file.
  bbshost::ModuleLoader loader({empty, PROBE_MODULE_DIR});
  // Compared as paths, so that a doubled slash between directory and file makes no difference.
  EXPECT_EQ(fs::path(loader.pathOf("probe_module")), fs::path(probe));
  int result = 99;
  std::string error;
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(row(1), "probe 1 1 probe_module");

  // The earlier directory wins when both have it.
  fs::copy_file(probe, copy + "probe_module.so");
  EXPECT_EQ(bbshost::ModuleLoader({copy, PROBE_MODULE_DIR}).pathOf("probe_module"), copy + "probe_module.so");

  // Missing everywhere: the error names every directory looked in.
  bbshost::ModuleLoader nowhere({empty, dir + "other"});
  EXPECT_FALSE(nowhere.run("probe_module", node.api(), {}, result, error));
  EXPECT_NE(error.find(empty), std::string::npos) << error;
  EXPECT_NE(error.find(dir + "other/"), std::string::npos) << error;
}

TEST(ModuleDirectoriesTest, InstalledLibraryFirstThenTheProgramsOwnFolder) {
  struct Case {
    const char* name;
    const char* configured;
    const char* programDir;
    // In the staged case the missing slash is added first; "bin/../lib/bbshost/" then shrinks to
    // "lib/bbshost/" by text alone, without looking at the disk.
    std::vector<std::string> expected;
  } kCases[] = {
      {"installed under /usr", "", "/usr/bin/", {"/usr/lib/bbshost/", "/usr/bin/"}},
      {"staged under a root",
       "",
       "/tmp/stage/usr/local/bin",
       {"/tmp/stage/usr/local/lib/bbshost/", "/tmp/stage/usr/local/bin/"}},
      {"a build tree", "", "/src/build/dev/", {"/src/build/lib/bbshost/", "/src/build/dev/"}},
      {"ModuleDir set: only there", "/srv/bbs/modules/", "/usr/bin/", {"/srv/bbs/modules/"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(bbshost::ModuleDirectories(c.configured, c.programDir), c.expected) << c.name;
}

}  // namespace
