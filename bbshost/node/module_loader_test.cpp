#include "bbshost/node/module_loader.h"

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

class ModuleLoaderTest : public ModuleTest {};

TEST_F(ModuleLoaderTest, UnloadsAfterZeroAndKeepsAResidentOne) {
  bbshost::ModuleLoader loader(PROBE_MODULE_DIR);
  int result = 99;
  std::string error;
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(row(1), "probe 1 1 probe_module");
  // Unloaded: a second load starts with fresh module globals.
  node.gotoXY(1, 2);
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(row(2), "probe 1 1 probe_module");
  EXPECT_FALSE(loader.isResident("probe_module"));

  node.vars().user.level = 999;
  node.gotoXY(1, 3);
  ASSERT_TRUE(loader.run("probe_module", node.api(), {}, result, error)) << error;
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(loader.isResident("probe_module"));
  EXPECT_FALSE(loader.run("probe_module", node.api(), {}, result, error));
}

TEST_F(ModuleLoaderTest, NamesThatAreNoModuleAreRefused) {
  bbshost::ModuleLoader loader(PROBE_MODULE_DIR);
  struct Case {
    const char* name;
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

}  // namespace
