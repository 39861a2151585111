/*
 * Checks the generated page against the real command tree rather than a stored copy. The fixture
 * builds the tree and the page afresh for each test; the tests then search the page for exact roff
 * fragments, passing names from the tree through escape, so that expected and actual text are
 * escaped alike. Loops over the tree take in new commands and flags without a change here.
 */
#include "man_page.hpp"

#include <gtest/gtest.h>

#include "commands/root.hpp"
#include "roff.hpp"

namespace orvak::man {
namespace {

using cli::Command;

class ManPageTest : public ::testing::Test {
 protected:
  // The order of these members matters: they initialise from top to bottom, the tree from the
  // flags and the page from the tree, and are destroyed in reverse.
  commands::GlobalFlags globals;
  std::unique_ptr<Command> root = commands::rootCommand(globals);
  std::string page = manPage(*root, "9.8.7");

  static void eachCommand(const Command& cmd, const std::function<void(const Command&)>& visit) {
    for (const auto& c : cmd.children()) {
      visit(*c);
      eachCommand(*c, visit);
    }
  }
};

TEST_F(ManPageTest, HasEveryCommandWithItsUsageAndHelp) {
  int commands = 0;
  eachCommand(*root, [&](const Command& c) {
    ++commands;
    // The newline on both sides makes the match a whole line, so orvak builds is not found in the
    // heading of orvak builds upload.
    EXPECT_NE(page.find("\n.SS " + escape(c.path()) + "\n"), std::string::npos) << c.path();
    EXPECT_NE(page.find("Usage: \\fB" + escape(c.path()) + "\\fR"), std::string::npos) << c.path();
    const std::string& help = c.longHelp.empty() ? c.shortHelp : c.longHelp;
    EXPECT_NE(page.find("\n" + escape(help.substr(0, help.find('\n'))) + "\n"), std::string::npos)
        << c.path();
  });
  // auth (3), builds (5), completion (4), config (2), help, version and the four groups.
  EXPECT_GE(commands, 19);
}

TEST_F(ManPageTest, HasEveryShownFlagOfEveryCommandAndNoHiddenOne) {
  auto section = [&](const Command& c) {
    size_t start = page.find("\n.SS " + escape(c.path()) + "\n");
    // For the last command no further .SS is found, and the length is then large enough to reach
    // the end of the page.
    return page.substr(start, page.find("\n.SS ", start + 1) - start);
  };
  eachCommand(*root, [&](const Command& c) {
    std::string own = section(c);
    for (const auto& f : c.flags()) {
      // flagList puts a shorthand before the long name, so this form fits flags without one.
      std::string entry = ".TP\n\\fB\\-\\-" + escape(f->name) + "\\fR";
      if (f->hidden) {
        EXPECT_EQ(own.find(entry), std::string::npos) << c.path() << " --" << f->name;
      } else {
        EXPECT_NE(own.find(entry), std::string::npos) << c.path() << " --" << f->name;
        EXPECT_NE(own.find(escape(f->help)), std::string::npos) << c.path() << " --" << f->name;
      }
    }
  });
  std::string options = page.substr(page.find("\n.SH OPTIONS\n"));
  // The search starts at 1 to pass over the section's own heading; from 0 it would find that
  // heading and leave an empty text.
  options = options.substr(0, options.find("\n.SH ", 1));
  for (const char* global : {"config", "access\\-token", "verbose"}) {
    EXPECT_NE(options.find(std::string(".TP\n\\fB\\-\\-") + global + "\\fR"), std::string::npos)
        << global;
  }
  EXPECT_EQ(options.find("\\-\\-env\\fR"), std::string::npos);
  EXPECT_NE(options.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR"), std::string::npos);
}

TEST_F(ManPageTest, ShowsDefaultsAsHelpDoes) {
  EXPECT_NE(page.find("\\fB\\-\\-interval\\fR \\fIint\\fR\nPolling interval in seconds (used with "
                      "\\-\\-poll) (default 10)\n"),
            std::string::npos);
  EXPECT_NE(page.find("\\fB\\-\\-sort\\-order\\fR \\fIstring\\fR\n"), std::string::npos);
  EXPECT_NE(page.find("\\fB\\-\\-dry\\-run\\fR\nPreview upload"), std::string::npos);
}

TEST_F(ManPageTest, HasTheSectionsAPageNeedsInOrder) {
  EXPECT_TRUE(page.starts_with(".\\\" "));
  EXPECT_NE(page.find("\n.TH ORVAK 1 \"\" \"orvak 9.8.7\" \"User Commands\"\n"), std::string::npos);
  EXPECT_NE(
      page.find(
          "\n.SH NAME\norvak \\- Orvak CLI \\- Complete game build management and upload tool\n"),
      std::string::npos);
  size_t last = 0;
  for (const char* s : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "JSON OUTPUT",
                        "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"}) {
    size_t at = page.find(std::string("\n.SH ") + s + "\n");
    ASSERT_NE(at, std::string::npos) << s;
    EXPECT_GT(at, last) << s;
    last = at;
  }
  EXPECT_NE(page.find("\\fBorvak builds upload\\fR [\\fIflags\\fR]\n"), std::string::npos);
  EXPECT_NE(page.find("\\fBorvak help\\fR [command] [\\fIflags\\fR]\n"), std::string::npos);
}

TEST_F(ManPageTest, NamesTheEnvironmentFilesAndExitCodes) {
  for (const char* text :
       {".B ORVAK_ENVIRONMENT\n", ".B ORVAK_API_BASE_URL\n", ".B ORVAK_CLOUD_BUILDS_URL\n",
        ".BR ORVAK_ACCESS_TOKEN \", \" ACCESS_TOKEN\n", ".B ORVAK_CA_BUNDLE\n",
        ".BR HTTPS_PROXY \", \" HTTP_PROXY \", \" ALL_PROXY \", \" NO_PROXY\n",
        ".BR ENVIRONMENT \", \" API_BASE_URL \", \" CLOUD_BUILDS_URL\n", ".B NO_COLOR\n",
        ".I ~/.orvak/config.json\n", ".I orvak.json\n", ".I ~/.orvak\\-upload\\-state\n",
        ".TP\n.B 0\nSuccess", ".TP\n.B 1\nAny failure", ".TP\n.B 129\n", ".TP\n.B 130\n",
        ".TP\n.B 143\n"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
}

TEST_F(ManPageTest, GathersTheExamplesOfTheHelpTextsOnce) {
  std::string examples = page.substr(page.find("\n.SH EXAMPLES\n"));
  for (const char* e :
       {"orvak auth set\\-token \\-\\-access\\-token YOUR_TOKEN\n",
        "orvak builds list \\-\\-game\\-id 550e8400\\-e29b\\-41d4\\-a716\\-446655440000\n",
        "orvak builds status \\-\\-game\\-id 550e8400\\-e29b\\-41d4\\-a716\\-446655440000 "
        "\\-\\-build\\-id 4f0c2a9e\\-8d7b\\-4a51\\-9e0e\\-2b6f1c3d5a77 \\-\\-poll\n"}) {
    EXPECT_NE(examples.find(e), std::string::npos) << e;
    // First and last match being the same place means the line was also taken out of the help text
    // it came from.
    EXPECT_EQ(page.find(e), page.rfind(e)) << "shown twice: " << e;
  }
  EXPECT_EQ(page.find("Examples:"), std::string::npos);
}

TEST_F(ManPageTest, HasOnlyAsciiAndNoLineThatRoffWouldTakeAsARequestByMistake) {
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    std::string line = page.substr(start, end - start);
    // The loop ends because the page closes with a newline; if the last find failed, end + 1 would
    // wrap to 0 and the loop would start over.
    start = end + 1;
    // Unsigned, as a plain char above 0x7F may be negative and would pass the comparison.
    for (unsigned char c : line) ASSERT_LT(c, 0x80) << line;
    if (line.starts_with(".") || line.starts_with("'")) {
      // Prefixes of the requests the generator writes. A text line that slipped through unescaped,
      // such as one starting with .orvak.json, matches none of them and fails.
      static const std::vector<std::string> requests = {
          ".\\\" ", ".TH ", ".SH ", ".SS ", ".PP", ".TP", ".IP ", ".RS ",
          ".RE",    ".nf",  ".fi",  ".br",  ".PD", ".B ", ".BR ", ".I "};
      bool known = std::any_of(requests.begin(), requests.end(),
                               [&](const auto& r) { return line.starts_with(r); });
      EXPECT_TRUE(known) << line;
    }
  }
}

}  // namespace
}  // namespace orvak::man
