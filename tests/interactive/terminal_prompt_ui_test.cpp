#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "fake_terminal.hpp"
#include "interactive/terminal_prompt_ui.hpp"
#include "screen_emulator.hpp"
#include "support/environment.hpp"

namespace orvak::interactive {
namespace {

using testing::FakeTerminal;
using testing::FakeTerminalState;
using testing::ScreenEmulator;

const std::string kUuidMessage = "Game ID must be a valid UUID";
Validator uuidLike() {
  return [](const std::string& answer) -> std::optional<std::string> {
    if (answer.size() == 36) return std::nullopt;
    return kUuidMessage;
  };
}

class TerminalPromptUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedNoColor_ = orvak::testing::getEnv("NO_COLOR");
    orvak::testing::setEnv("NO_COLOR", "1");
  }
  void TearDown() override {
    if (savedNoColor_) {
      orvak::testing::setEnv("NO_COLOR", *savedNoColor_);
    } else {
      orvak::testing::unsetEnv("NO_COLOR");
    }
  }

  std::unique_ptr<PromptUI> ui(std::string keys, int width = 80) {
    state_ = std::make_shared<FakeTerminalState>();
    state_->input = std::move(keys);
    state_->width = width;
    return terminalPromptUI(std::make_unique<FakeTerminal>(state_));
  }

  std::string screen() const {
    ScreenEmulator emulator(state_->width);
    emulator.feed(state_->output);
    return emulator.text();
  }

  // The terminal after a prompt returned, whichever way it did.
  void expectLeftTidy(const std::string& name) const {
    EXPECT_FALSE(state_->raw) << name << ": raw mode not restored";
    EXPECT_FALSE(state_->readOutsideRawMode) << name << ": read a key outside raw mode";
    ScreenEmulator emulator(state_->width);
    emulator.feed(state_->output);
    EXPECT_FALSE(emulator.reachedLastColumn()) << name << ": a row reached the window's edge";
    EXPECT_TRUE(emulator.cursorVisible()) << name << ": cursor left hidden";
    EXPECT_EQ(emulator.col(), 0) << name << ": the next output would not start a fresh line";
  }

  std::shared_ptr<FakeTerminalState> state_;
  std::optional<std::string> savedNoColor_;
};

TEST_F(TerminalPromptUITest, InputAnswersDefaultsHelpAndEditing) {
  const std::string help = "The ID of your game.\nFind it under your game's settings.";
  struct Case {
    const char* name;
    InputPrompt prompt;
    std::string keys;
    std::string want;
    std::string transcript;
  } cases[] = {
      {"typed answer",
       {"Enter Game ID:", "", "", {required()}},
       "abc\r",
       "abc",
       "? Enter Game ID: abc"},
      {"Enter takes the default",
       {"Enter SDK version:", "4.0.21", "", {required()}},
       "\r",
       "4.0.21",
       "? Enter SDK version: 4.0.21"},
      {"typed text beats the default",
       {"Enter SDK version:", "4.0.21", "", {}},
       "5\r",
       "5",
       "? Enter SDK version: 5"},
      {"refused empty answer is asked again",
       {"Enter Game ID:", "", "", {required()}},
       "\rok\r",
       "ok",
       "? Enter Game ID: ok"},
      {"no validators accept an empty answer",
       {"Enter changes:", "", "", {}},
       "\r",
       "",
       "? Enter changes:"},
      {"? shows the help and asks again",
       {"Enter Game ID:", "", help, {required()}},
       "?\rv\r",
       "v",
       "? Enter Game ID: v"},
      {"? is an answer when there is no help",
       {"Enter Game ID:", "", "", {}},
       "?\r",
       "?",
       "? Enter Game ID: ?"},
      {"line editing",
       {"Name:", "", "", {}},
       "ab\x1b[Dc\x01X\x15Y\x1b[FZ\r",
       "YacbZ",
       "? Name: YacbZ"},
      {"UTF-8 and backspace",
       {"Name:", "", "", {}},
       "h\xc3\xa9x\x7fllo\r",
       "h\xc3\xa9llo",
       "? Name: h\xc3\xa9llo"},
  };
  for (const auto& c : cases) {
    auto prompts = ui(c.keys);
    auto answer = prompts->input(c.prompt);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    EXPECT_EQ(*answer, c.want) << c.name;
    EXPECT_EQ(screen(), c.transcript) << c.name;
    expectLeftTidy(c.name);
  }
}

TEST_F(TerminalPromptUITest, InputShowsHintsHelpAndValidatorMessagesInOrder) {
  auto prompts = ui("?\r\rabc\r" + std::string(36, 'a') + "\r");
  auto answer =
      prompts->input({"Enter Game ID:", "", "Find it in settings.", {required(), uuidLike()}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::string(36, 'a'));
  const std::string& out = state_->output;
  size_t hint = out.find("? Enter Game ID: [? for help] ");
  size_t helpLine = out.find("\xe2\x93\x98 Find it in settings.");
  size_t required = out.find("\xe2\x9c\x98 Value is required");
  size_t uuid = out.find("\xe2\x9c\x98 " + kUuidMessage);
  ASSERT_NE(hint, std::string::npos);
  ASSERT_NE(helpLine, std::string::npos);
  ASSERT_NE(required, std::string::npos);
  ASSERT_NE(uuid, std::string::npos);
  EXPECT_LT(hint, helpLine);
  EXPECT_LT(helpLine, required);
  EXPECT_LT(required, uuid);  // the required check runs first, on the empty answer
  EXPECT_EQ(screen(), "? Enter Game ID: " + std::string(36, 'a'));

  // The validators see the answer after the default was applied.
  std::vector<std::string> seen;
  prompts = ui("\r");
  answer = prompts->input({"Enter Game ID:", "dflt", "", {[&seen](const std::string& a) {
                             seen.push_back(a);
                             return std::optional<std::string>();
                           }}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(seen, std::vector<std::string>{"dflt"});
}

TEST_F(TerminalPromptUITest, SelectMovesWrapsAndChooses) {
  const std::vector<std::string> abc = {"a", "b", "c"};
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::optional<std::string> defaultOption;
    std::string keys;
    std::string want;
  } cases[] = {
      {"first option without a default", {"minor", "major"}, std::nullopt, "\r", "minor"},
      {"default highlighted at the start", {"minor", "major"}, "major", "\r", "major"},
      {"down arrow wraps to the first", abc, std::nullopt, "\x1b[B\x1b[B\x1b[B\r", "a"},
      {"up arrow wraps to the last", abc, std::nullopt, "\x1b[A\r", "c"},
      {"j and k", abc, std::nullopt, "jjk\r", "b"},
      {"SS3 arrows", abc, "c", "\x1bOA\r", "b"},
      {"home and end", abc, "b", "\x1b[F\r", "c"},
      {"other keys are ignored", abc, std::nullopt, "x\x1b[C\x7f\r", "a"},
  };
  for (const auto& c : cases) {
    auto prompts = ui(c.keys);
    auto choice = prompts->select({"Select build type:", c.options, c.defaultOption, "", 7});
    ASSERT_TRUE(choice) << c.name << ": " << choice.error().message();
    EXPECT_EQ(*choice, c.want) << c.name;
    EXPECT_EQ(screen(), "? Select build type: " + c.want) << c.name;
    expectLeftTidy(c.name);
  }
}

TEST_F(TerminalPromptUITest, SelectShowsOnePageAndTogglesHelp) {
  std::vector<std::string> options;
  for (int i = 0; i < 10; ++i) options.push_back("opt" + std::to_string(i));
  // The input ends while the list is open, so the screen shows the list as it stood.
  struct Case {
    const char* name;
    std::string help, keys, screen;
  } cases[] = {
      {"first page", "", "",
       "? Pick: [Use arrows to move, enter to select]\n> opt0\n  opt1\n  opt2"},
      {"scrolled with the cursor", "", "jjjj",
       "? Pick: [Use arrows to move, enter to select]\n  opt2\n  opt3\n> opt4"},
      {"wrapped to the last page", "", "k",
       "? Pick: [Use arrows to move, enter to select]\n  opt7\n  opt8\n> opt9"},
      {"help hint", "Choose one.", "",
       "? Pick: [Use arrows to move, enter to select, ? for help]\n> opt0\n  opt1\n  opt2"},
      {"? shows the help", "Choose one.\nAny will do.", "?",
       "\xe2\x93\x98 Choose one.\nAny will do.\n? Pick: [Use arrows to move, enter to select]\n"
       "> opt0\n  opt1\n  opt2"},
      {"? again hides it", "Choose one.", "??",
       "? Pick: [Use arrows to move, enter to select, ? for help]\n> opt0\n  opt1\n  opt2"},
  };
  for (const auto& c : cases) {
    auto prompts = ui(c.keys);
    auto choice = prompts->select({"Pick:", options, std::nullopt, c.help, 3});
    ASSERT_FALSE(choice) << c.name;
    EXPECT_EQ(choice.error().message(), "EOF") << c.name;
    EXPECT_EQ(screen(), c.screen) << c.name;
    expectLeftTidy(c.name);
  }
}

TEST_F(TerminalPromptUITest, SelectRefusesBadOptionsWithoutTouchingTheTerminal) {
  auto prompts = ui("\r");
  auto none = prompts->select({"Pick:", {}, std::nullopt, "", 7});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no options to select from");
  auto missing = prompts->select({"Pick:", {"a", "b"}, "c", "", 7});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), R"(default option "c" is not one of the options)");
  EXPECT_EQ(state_->rawEntries, 0);
  EXPECT_EQ(state_->output, "");
}

TEST_F(TerminalPromptUITest, ConfirmAnswersAndDefaults) {
  struct Case {
    bool defaultValue;
    std::string keys;
    bool want;
    std::string shownHint;
  } cases[] = {
      {true, "\r", true, "(Y/n)"},
      {false, "\r", false, "(y/N)"},
      {false, "y\r", true, "(y/N)"},
      {false, "Y\r", true, "(y/N)"},
      {false, "yes\r", true, ""},
      {true, "n\r", false, "(Y/n)"},
      {true, "N\r", false, ""},
      {true, "NO\r", false, ""},
      {true, "maybe\rn\r", false, "\"maybe\" is not a valid answer, please answer y or n"},
      {false, "?\ry\r", true, "\xe2\x93\x98 Only if sure."},
  };
  for (const auto& c : cases) {
    auto prompts = ui(c.keys);
    auto yes = prompts->confirm({"Proceed with upload?", c.defaultValue, "Only if sure."});
    ASSERT_TRUE(yes) << c.keys << ": " << yes.error().message();
    EXPECT_EQ(*yes, c.want) << c.keys;
    EXPECT_NE(state_->output.find(c.shownHint), std::string::npos) << c.keys;
    EXPECT_EQ(screen(), std::string("? Proceed with upload? ") + (c.want ? "Yes" : "No")) << c.keys;
    expectLeftTidy(c.keys);
  }
}

TEST_F(TerminalPromptUITest, EveryPromptEndsOnInterruptEndOfInputAndErrors) {
  using Ask = std::function<util::Status(PromptUI&)>;
  struct Kind {
    const char* name;
    Ask ask;
  } kinds[] = {
      {"input",
       [](PromptUI& ui) -> util::Status {
         auto r = ui.input({"Name:", "", "", {}});
         if (!r) return util::fail(r.error());
         return {};
       }},
      {"select",
       [](PromptUI& ui) -> util::Status {
         auto r = ui.select({"Pick:", {"a", "b"}, std::nullopt, "", 7});
         if (!r) return util::fail(r.error());
         return {};
       }},
      {"confirm",
       [](PromptUI& ui) -> util::Status {
         auto r = ui.confirm({"Sure?", true, ""});
         if (!r) return util::fail(r.error());
         return {};
       }},
  };
  const util::Error readFailure("failed to read the terminal: input/output error");
  const util::Error rawFailure("failed to read the terminal mode: inappropriate ioctl for device");
  struct Case {
    const char* name;
    std::string keys;
    std::optional<util::Error> readError, rawError;
    std::string message;
    const util::Error* sentinel;
  } cases[] = {
      {"Ctrl+C", "ab\x03", {}, {}, "interrupt", &ErrInterrupt},
      {"Ctrl+D", "ab\x04", {}, {}, "EOF", &ErrEOF},
      {"end of input", "ab", {}, {}, "EOF", &ErrEOF},
      {"read error", "", readFailure, {}, readFailure.message(), &readFailure},
      {"raw mode refused", "\r", {}, rawFailure, rawFailure.message(), &rawFailure},
  };
  for (const auto& kind : kinds) {
    for (const auto& c : cases) {
      auto prompts = ui(c.keys);
      state_->readError = c.readError;
      state_->rawModeError = c.rawError;
      auto status = kind.ask(*prompts);
      std::string name = std::string(kind.name) + " / " + c.name;
      ASSERT_FALSE(status) << name;
      EXPECT_EQ(status.error().message(), c.message) << name;
      EXPECT_TRUE(status.error().is(*c.sentinel)) << name;
      if (c.rawError) {
        EXPECT_EQ(state_->readPos, 0u) << name;
      }
      expectLeftTidy(name);
    }
  }
}

TEST_F(TerminalPromptUITest, ColourOnlyWithoutNoColor) {
  const std::regex sgr("\x1b\\[[0-9;]*m");
  struct Case {
    const char* noColor;  // nullptr: unset
    bool coloured;
  } cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"false", false}};
  for (const auto& c : cases) {
    if (c.noColor) {
      orvak::testing::setEnv("NO_COLOR", c.noColor);
    } else {
      orvak::testing::unsetEnv("NO_COLOR");
    }
    auto prompts = ui("\rx\r");
    ASSERT_TRUE(prompts->input({"Name:", "", "", {required()}}));
    ASSERT_TRUE((prompts = ui("\r"), prompts->select({"Pick:", {"a"}, std::nullopt, "", 7})));
    std::string label = c.noColor ? c.noColor : "(unset)";
    EXPECT_EQ(std::regex_search(state_->output, sgr), c.coloured) << label;
    prompts = ui("\rx\r");
    ASSERT_TRUE(prompts->input({"Name:", "", "", {required()}}));
    EXPECT_EQ(state_->output.find("\x1b[31m\xe2\x9c\x98 Value is required") != std::string::npos,
              c.coloured)
        << label;
  }
}

TEST_F(TerminalPromptUITest, LongTextFitsANarrowWindow) {
  const std::string message =
      "Enter executable path (relative to local directory, e.g. game.exe or bin/game.exe):";
  const std::string help =
      "The path to the game executable, relative to your --local-directory.\nExample: if "
      "local-directory is /builds/Windows and the exe is at /builds/Windows/game.exe, enter: "
      "game.exe";
  const std::string longAnswer(100, 'x');
  for (int width : {80, 40, 12}) {
    SCOPED_TRACE(width);
    // A long answer typed, edited at the start and at the end.
    auto prompts = ui("?\r" + longAnswer + "\x1b[HA\x1b[FZ\r", width);
    auto answer = prompts->input({message, "", help, {required()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "A" + longAnswer + "Z");
    expectLeftTidy("input");
    EXPECT_NE(screen().find("? Enter"), std::string::npos);

    prompts = ui("j\r", width);
    auto choice =
        prompts->select({message, {std::string(120, 'o'), "short"}, std::nullopt, help, 7});
    ASSERT_TRUE(choice);
    EXPECT_EQ(*choice, "short");
    expectLeftTidy("select");

    prompts = ui("\r", width);
    ASSERT_TRUE(prompts->confirm({message, true, help}));
    expectLeftTidy("confirm");
  }
}

TEST_F(TerminalPromptUITest, SuccessivePromptsLeaveATidyTranscript) {
  auto prompts = ui("\rabc\r\x1b[B\ry\r");
  ASSERT_TRUE(prompts->input({"Enter Game ID:", "", "", {required()}}));
  ASSERT_TRUE(prompts->select({"Select build type:", {"minor", "major"}, std::nullopt, "", 7}));
  ASSERT_TRUE(prompts->confirm({"Proceed with upload?", false, ""}));
  EXPECT_EQ(screen(),
            "? Enter Game ID: abc\n? Select build type: major\n? Proceed with upload? Yes");
  EXPECT_EQ(state_->rawEntries, 3);
  expectLeftTidy("transcript");
}

}  // namespace
}  // namespace orvak::interactive
