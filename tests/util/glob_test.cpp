#include <gtest/gtest.h>

#include "util/glob.hpp"

namespace orvak::util {
namespace {

TEST(Glob, PatternsAgainstPaths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool want;
  } cases[] = {
      // A name without "/" matches at any depth.
      {"*.pdb", "game.pdb", true},
      {"*.pdb", "Binaries/Win64/game.pdb", true},
      {"*.pdb", "game.pdb.bak", false},
      {"*.pdb", "pdb", false},
      {"*.pdb", ".pdb", true},
      {"crash.log", "Logs/crash.log", true},
      {"crash.log", "Logs/old-crash.log", false},
      // "*" stays within one element.
      {"Logs/*", "Logs/a.txt", true},
      {"Logs/*", "Logs/Old/a.txt", false},
      {"Logs/*.txt", "Logs/.txt", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyyd", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      // "**" across elements; at the end one or more, elsewhere none or more.
      {"Saved/**", "Saved/a.sav", true},
      {"Saved/**", "Saved/Slot1/Deep/a.sav", true},
      {"Saved/**", "Saved", false},
      {"Saved/**", "Game/Saved/a.sav", false},
      {"Saved/**", "SavedGames/a.sav", false},
      {"**/Saved/**", "Game/Saved/a.sav", true},
      {"**/Saved/**", "Saved/a.sav", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/x/y/c", false},
      {"a/**/b", "x/a/b", false},
      {"**/*.pdb", "game.pdb", true},
      {"**", "any/thing", true},
      {"a/**/**/b", "a/b", true},
      // "?" is one character, not "/"; a UTF-8 sequence counts as one.
      {"level?.pak", "level1.pak", true},
      {"level?.pak", "level10.pak", false},
      {"level?.pak", "level.pak", false},
      {"a?b", "a/b", false},
      {"caf?.txt", "caf\xc3\xa9.txt", true},
      {"??.txt", "\xc3\xa9.txt", false},
      {"?", "\xff", true},  // a byte that is not UTF-8 is one character
      // Sets.
      {"level[12].pak", "level2.pak", true},
      {"level[12].pak", "level3.pak", false},
      {"level[0-9].pak", "level7.pak", true},
      {"level[!0-9].pak", "level7.pak", false},
      {"level[^0-9].pak", "levelx.pak", true},
      {"[[]old].pak", "[old].pak", true},
      {"[]]x", "]x", true},
      {"[!]]x", "]x", false},
      {"[a-]x", "-x", true},
      {"[\xc3\xa0-\xc3\xbf].txt", "\xc3\xa9.txt", true},
      {"]", "]", true},
      // Anchoring: a "/" inside, or a leading "/" or "./".
      {"Binaries/*.pdb", "Binaries/game.pdb", true},
      {"Binaries/*.pdb", "Engine/Binaries/game.pdb", false},
      {"/game.pdb", "game.pdb", true},
      {"/game.pdb", "Binaries/game.pdb", false},
      {"./game.pdb", "Binaries/game.pdb", false},
      {"./Logs/**", "Logs/a.txt", true},
      // A trailing "/" is the folder and everything in it, at any depth when nothing else anchors.
      {"Saved/", "Saved/a.sav", true},
      {"Saved/", "Game/Saved/Slot/a.sav", true},
      {"Saved/", "Saved", false},
      {"Game/Saved/", "Game/Saved/a.sav", true},
      {"Game/Saved/", "Other/Game/Saved/a.sav", false},
      // "\" separates like "/"; "." elements and doubled separators count for nothing.
      {"Saved\\**", "Saved/a.sav", true},
      {"Binaries\\Win64\\*.pdb", "Binaries/Win64/g.pdb", true},
      {"a//./b", "a/b", true},
      // Exact bytes, on every system.
      {"*.PDB", "game.pdb", false},
      {"logs/**", "Logs/a.txt", false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::parse(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().message();
    EXPECT_EQ(glob->matches(c.path), c.want) << c.pattern << " against " << c.path;
  }
}

// A covered folder is never read, so coversFolder must hold only when every path below matches.
TEST(Glob, FoldersCoveredWhole) {
  struct Case {
    const char* pattern;
    const char* folder;
    bool want;
  } cases[] = {
      {"Logs/**", "Logs", true},       {"Logs/**", "Logs/Old", true},
      {"Logs/**", "Game/Logs", false}, {"Logs/*", "Logs", false},  // only the files right in it
      {"Saved/", "Game/Saved", true},  {"**/Intermediate/**", "A/B/Intermediate", true},
      {"a/**/b/**", "a/x/b", true},    {"a/**/b/**", "a/x", false},
      {"*.pdb", "Symbols.pdb", false},  // a folder named like a file is still walked
      {"**", "Anything", true},        {"Lo?s/**", "Logs", true},
  };
  for (const auto& c : cases) {
    auto glob = Glob::parse(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob->coversFolder(c.folder), c.want) << c.pattern << " over " << c.folder;
    if (c.want) {
      EXPECT_TRUE(glob->matches(std::string(c.folder) + "/any/file.bin")) << c.pattern;
    }
  }
}

TEST(Glob, PatternsThatCouldNeverMatchAreRefused) {
  struct Case {
    const char* pattern;
    const char* reason;
  } cases[] = {
      {"", "an empty pattern matches nothing"},
      {"/", "the pattern names no path below the folder"},
      {"./", "the pattern names no path below the folder"},
      {"**.pdb", "\"**\" must be a whole path element (as in \"**/*.pdb\" or \"Saved/**\")"},
      {"Logs/a**", "\"**\" must be a whole path element (as in \"**/*.pdb\" or \"Saved/**\")"},
      {"../Other/*.pak", "a \"..\" element leads out of the folder"},
      {"level[0-9.pak", "\"[\" is not closed by \"]\""},
      {"[]", "\"[\" is not closed by \"]\""},
      {"a[/]b", "\"[\" is not closed by \"]\""},
      {"level[9-0].pak", "the range \"9-0\" is reversed"},
  };
  for (const auto& c : cases) {
    auto glob = Glob::parse(c.pattern);
    ASSERT_FALSE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob.error().message(), c.reason) << c.pattern;
  }
}

TEST(GlobSet, TheFirstMatchingPatternIsNamed) {
  auto set = GlobSet::parse({"*.pdb", "Logs/**", "*.log"});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->matchFile("Logs/crash.log"), std::optional<size_t>(1));
  EXPECT_EQ(set->matchFile("crash.log"), std::optional<size_t>(2));
  EXPECT_EQ(set->matchFile("game.exe"), std::nullopt);
  EXPECT_EQ(set->matchFolder("Logs"), std::optional<size_t>(1));
  EXPECT_EQ(set->matchFolder("Data"), std::nullopt);
  EXPECT_TRUE(GlobSet().empty());

  auto bad = GlobSet::parse({"*.pdb", "[x"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "pattern \"[x\": \"[\" is not closed by \"]\"");
}

}  // namespace
}  // namespace orvak::util
