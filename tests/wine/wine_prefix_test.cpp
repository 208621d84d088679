// Set-up and clean-up of the one Wine prefix that the tests under Wine share.
#include <gtest/gtest.h>

#include <filesystem>

#include "wine_fixture.h"

namespace e2e {
namespace {

TEST(WinePrefix, Boot) {
  XServer server;
  const auto env = WineEnv(server);
  StopWine(env);
  std::filesystem::remove_all(WINE_PREFIX);
  ASSERT_TRUE(RunWineTool({WINEBOOT, "-i"}, env, Duration(300000)));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(WINE_PREFIX) / "drive_c"));
  EXPECT_TRUE(StopWine(env));
}

TEST(WinePrefix, Remove) {
  XServer server;
  StopWine(WineEnv(server));
  std::filesystem::remove_all(WINE_PREFIX);
  EXPECT_FALSE(std::filesystem::exists(WINE_PREFIX));
}

}  // namespace
}  // namespace e2e
