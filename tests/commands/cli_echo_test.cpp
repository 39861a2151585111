#include <string>

#include <gtest/gtest.h>

#include "commands/cli_echo.hpp"

namespace orvak::commands {
namespace {

TEST(GenerateCLICommand, Forms) {
  constexpr const char* id = "550e8400-e29b-41d4-a716-446655440000";
  struct Case {
    const char* name;
    std::string gameID, buildType, creationType, gameVersion, sdkVersion, majorBuildID, baseBuildID,
        execPath, localDirectory, changes;
    bool skip;
    std::string want;
  } cases[] = {
      {"new major build: nine lines", id, "major", "new", "1.2.3", "4.0.21", "", "", "game.exe",
       "Builds/Windows", "", false,
       "orvak builds upload \\\n"
       "  --game-id \"550e8400-e29b-41d4-a716-446655440000\" \\\n"
       "  --build-type major \\\n"
       "  --build-creation-type new \\\n"
       "  --game-version \"1.2.3\" \\\n"
       "  --sdk-version \"4.0.21\" \\\n"
       "  --exec-path \"game.exe\" \\\n"
       "  --local-directory \"Builds/Windows\" \\\n"
       "  --no-interactive"},
      {"sdkFree without SDK version", id, "major", "sdkFree", "1.0", "", "", "", "game.exe", "out",
       "", false,
       "orvak builds upload \\\n"
       "  --game-id \"550e8400-e29b-41d4-a716-446655440000\" \\\n"
       "  --build-type major \\\n"
       "  --build-creation-type sdkFree \\\n"
       "  --game-version \"1.0\" \\\n"
       "  --exec-path \"game.exe\" \\\n"
       "  --local-directory \"out\" \\\n"
       "  --no-interactive"},
      {"minor with major build, base build, changes and skip switch", id, "minor", "new", "1.2.4",
       "4.0.21", "b-1", "base-9", "bin/game.exe", "out", "Fixed the \"crash\"", true,
       "orvak builds upload \\\n"
       "  --game-id \"550e8400-e29b-41d4-a716-446655440000\" \\\n"
       "  --build-type minor \\\n"
       "  --build-creation-type new \\\n"
       "  --game-version \"1.2.4\" \\\n"
       "  --sdk-version \"4.0.21\" \\\n"
       "  --major-build-id \"b-1\" \\\n"
       "  --base-build-id \"base-9\" \\\n"
       "  --exec-path \"bin/game.exe\" \\\n"
       "  --local-directory \"out\" \\\n"
       "  --changes-description \"Fixed the \\\"crash\\\"\" \\\n"
       "  --skip-file-registration \\\n"
       "  --no-interactive"},
      {"minor without SDK: major build right after the game version; backslashes doubled", id,
       "minor", "sdkFree", "2.0", "", "b-2", "", "bin\\game.exe", "C:\\Builds\\Windows", "", false,
       "orvak builds upload \\\n"
       "  --game-id \"550e8400-e29b-41d4-a716-446655440000\" \\\n"
       "  --build-type minor \\\n"
       "  --build-creation-type sdkFree \\\n"
       "  --game-version \"2.0\" \\\n"
       "  --major-build-id \"b-2\" \\\n"
       "  --exec-path \"bin\\\\game.exe\" \\\n"
       "  --local-directory \"C:\\\\Builds\\\\Windows\" \\\n"
       "  --no-interactive"},
      {"empty always-pieces keep their quotes; types stay bare; control characters escaped", "",
       "a b", "", "", "", "", "", "", "", "line1\nline2\ttab", false,
       "orvak builds upload \\\n"
       "  --game-id \"\" \\\n"
       "  --build-type a b \\\n"
       "  --build-creation-type  \\\n"
       "  --game-version \"\" \\\n"
       "  --exec-path \"\" \\\n"
       "  --local-directory \"\" \\\n"
       "  --changes-description \"line1\\nline2\\ttab\" \\\n"
       "  --no-interactive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generateCLICommand(c.gameID, c.buildType, c.creationType, c.gameVersion, c.sdkVersion,
                                 c.majorBuildID, c.baseBuildID, c.execPath, c.localDirectory,
                                 c.changes, c.skip),
              c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace orvak::commands
