// The connector installed where POS terminals put it: in a directory whose
// name is outside the ANSI code page, and in one whose path is longer than
// MAX_PATH. Open binds the hook library beside it all the same.
#include <gtest/gtest.h>

#include <string>

#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

class InstallPath : public SimulatedMachine {
 protected:
  void SetUp() override { winsim_plug(kVendor, kProduct, kReportLength); }
};

TEST_F(InstallPath, TheHookLibraryIsBoundFromAnyInstallDirectory) {
  const struct {
    const char *label;
    std::string subdirectory;
  } cases[] = {
      {"Cyrillic", "Kasse/\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0"},  // Kasse/Касса
      {"beyond MAX_PATH", std::string(120, 'k') + "/" + std::string(120, 'p') + "/" + std::string(40, 's')},
  };
  for (const auto &c : cases) {
    ConnectorInstall install{HookLibrary::Recording, c.subdirectory};
    ASSERT_TRUE(install.Loaded()) << c.label;
    EXPECT_EQ(install.api.Open(kKeyboardName), 1) << c.label;
    EXPECT_NE(install.api.Close(), 0) << c.label;
  }
}

}  // namespace
}  // namespace torva::test
