/*
 * Asks line, yes/no and select questions on a Terminal, redrawing a frame after each key. A prompt
 * first puts the terminal into raw mode, then loops: build the frame from the current state, write
 * what the screen makes of it, take a key, change the state. input and confirm share askLine and
 * differ in the hint and in how they judge the typed text, while select runs its own loop over a
 * list cursor. Once drawn, a prompt ends by closing its screen with the answer, or with its last
 * frame on an error.
 */
#include "interactive/terminal_prompt_ui.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "interactive/is_interactive.hpp"
#include "interactive/key_decoder.hpp"
#include "interactive/line_editor.hpp"
#include "interactive/prompt_frames.hpp"
#include "interactive/screen.hpp"
#include "interactive/select_list.hpp"
#include "util/text.hpp"

namespace orvak::interactive {
namespace {

// Used when a select prompt's page size is zero or negative.
constexpr int kDefaultPageSize = 7;
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Raw mode for as long as a prompt is open; the terminal comes back on every way out.
class RawModeScope {
 public:
  // Leaves the terminal alone; enter() does the switch, since that can fail and a constructor has
  // no status to return.
  RawModeScope(Terminal& terminal, bool hideCursor)
      : terminal_(terminal), hideCursor_(hideCursor) {}
  ~RawModeScope() {
    if (!entered_) return;
    if (hideCursor_) terminal_.write(kShowCursor);
    terminal_.restoreMode();
  }
  // A copy would show the cursor and restore the mode a second time, perhaps while the prompt is
  // still open.
  RawModeScope(const RawModeScope&) = delete;
  RawModeScope& operator=(const RawModeScope&) = delete;

  util::Status enter() {
    if (auto status = terminal_.enterRawMode(); !status) return status;
    // Set only now, so that after a failed switch the destructor writes nothing and restores
    // nothing.
    entered_ = true;
    if (hideCursor_) terminal_.write(kHideCursor);
    return {};
  }

 private:
  Terminal& terminal_;
  bool hideCursor_;
  bool entered_ = false;
};

// What a line question makes of the text typed when Enter is pressed: the answer to show in
// the transcript, or the message to show before asking again.
using Decide = std::function<std::expected<std::string, std::string>(const std::string& typed)>;

class TerminalPromptUI final : public PromptUI {
 public:
  explicit TerminalPromptUI(std::unique_ptr<Terminal> terminal) : terminal_(std::move(terminal)) {}

  util::Result<std::string> input(const InputPrompt& p) override {
    auto hint = [&p](bool helpShown) {
      StyledText text;
      if (!p.help.empty() && !helpShown) text.append("[? for help] ", Style::Help);
      if (!p.defaultValue.empty()) text.append("(" + p.defaultValue + ") ");
      return text;
    };
    return askLine(p.message, p.help, hint, [&p](const std::string& typed) {
      // An empty line stands for the default, which passes through the validators like a typed
      // answer.
      std::string answer = typed.empty() ? p.defaultValue : typed;
      if (auto message = validate(p.validators, answer)) {
        return std::expected<std::string, std::string>(std::unexpect, *message);
      }
      return std::expected<std::string, std::string>(answer);
    });
  }

  util::Result<bool> confirm(const ConfirmPrompt& p) override {
    auto hint = [&p](bool helpShown) {
      StyledText text;
      if (!p.help.empty() && !helpShown) text.append("[? for help] ", Style::Help);
      text.append(p.defaultValue ? "(Y/n) " : "(y/N) ");
      return text;
    };
    // Carries the answer out of the callback, whose success value is only the text for the
    // transcript.
    bool yes = p.defaultValue;
    auto answer = askLine(p.message, p.help, hint, [&p, &yes](const std::string& typed) {
      std::string word = util::asciiLower(typed);
      if (word.empty()) {
        yes = p.defaultValue;
      } else if (word == "y" || word == "yes") {
        yes = true;
      } else if (word == "n" || word == "no") {
        yes = false;
      } else {
        return std::expected<std::string, std::string>(
            std::unexpect, util::quote(typed) + " is not a valid answer, please answer y or n");
      }
      return std::expected<std::string, std::string>(yes ? "Yes" : "No");
    });
    if (!answer) return util::fail(answer.error());
    return yes;
  }

  util::Result<std::string> select(const SelectPrompt& p) override {
    // The checks on the options come before raw mode, so their errors leave the terminal
    // untouched.
    if (p.options.empty()) return util::fail(util::Error("no options to select from"));
    size_t initial = 0;
    if (p.defaultOption) {
      // Among duplicate options the first match gets the cursor.
      auto it = std::find(p.options.begin(), p.options.end(), *p.defaultOption);
      if (it == p.options.end()) {
        return util::fail(util::errorf("default option {} is not one of the options",
                                       util::quote(*p.defaultOption)));
      }
      initial = static_cast<size_t>(it - p.options.begin());
    }

    RawModeScope raw(*terminal_, /*hideCursor=*/true);
    if (auto status = raw.enter(); !status) return util::fail(status.error());
    Screen screen(colorWanted());
    SelectList list(p.options.size(), initial, p.pageSize > 0 ? p.pageSize : kDefaultPageSize);
    bool showHelp = false;
    for (;;) {
      SelectView view{p.message, &p.options, &list, showHelp ? p.help : "", !p.help.empty()};
      // The width is asked for on each pass, so a resized window takes effect at the next key.
      Frame frame = selectFrame(view, terminal_->width());
      terminal_->write(screen.draw(frame));
      auto key = readKey();
      if (!key) {
        terminal_->write(screen.close(frame));
        return util::fail(key.error());
      }
      switch (key->kind) {
        case KeyKind::Up:
          list.up();
          break;
        case KeyKind::Down:
          list.down();
          break;
        case KeyKind::Home:
          list.first();
          break;
        case KeyKind::End:
          list.last();
          break;
        case KeyKind::Enter: {
          const std::string& choice = p.options[list.cursor()];
          terminal_->write(screen.close(answeredFrame(p.message, choice, terminal_->width())));
          return choice;
        }
        case KeyKind::Char:
          if (key->text == "k") list.up();
          if (key->text == "j") list.down();
          // Toggles the help at once, whereas a line question needs Enter after the "?" and then
          // keeps the help open.
          if (key->text == "?" && !p.help.empty()) showHelp = !showHelp;
          break;
        default:
          break;
      }
    }
  }

 private:
  // The next key; Ctrl+C, Ctrl+D, the end of the input and read failures come back as errors.
  util::Result<Key> readKey() {
    // One key can take several bytes, such as ESC [ A for Up, so bytes are fed until the decoder
    // yields a key.
    for (;;) {
      auto byte = terminal_->readByte();
      if (!byte) return util::fail(byte.error());
      // An empty optional is the end of the input, unlike the error above, which is a failed read.
      if (!*byte) return util::fail(ErrEOF);
      auto key = decoder_.feed(**byte);
      if (!key) continue;
      if (key->kind == KeyKind::Interrupt) return util::fail(ErrInterrupt);
      if (key->kind == KeyKind::EndOfInput) return util::fail(ErrEOF);
      return *key;
    }
  }

  // Asks a one-line question until `decide` accepts the typed text; "?" alone shows the help.
  util::Result<std::string> askLine(const std::string& message, const std::string& help,
                                    const std::function<StyledText(bool helpShown)>& hint,
                                    const Decide& decide) {
    RawModeScope raw(*terminal_, /*hideCursor=*/false);
    if (auto status = raw.enter(); !status) return util::fail(status.error());
    Screen screen(colorWanted());
    LineEditor editor;
    // Once set, the message stays through typing and help until another rejection replaces it or
    // the prompt ends.
    std::optional<std::string> error;
    bool showHelp = false;
    size_t scroll = 0;
    for (;;) {
      LineQuestionView view{message, hint(showHelp), error, showHelp ? help : "", &editor};
      Frame frame = lineQuestionFrame(view, scroll, terminal_->width());
      terminal_->write(screen.draw(frame));
      auto key = readKey();
      if (!key) {
        terminal_->write(screen.close(frame));
        return util::fail(key.error());
      }
      // Everything but Enter goes to the editor, so a "?" is plain text until the line is
      // finished.
      if (key->kind != KeyKind::Enter) {
        editor.apply(*key);
        continue;
      }
      std::string typed = editor.text();
      editor.clear();
      scroll = 0;
      // Without a help text a "?" goes to decide like any other answer; confirm then rejects it.
      if (typed == "?" && !help.empty()) {
        showHelp = true;
        continue;
      }
      auto decision = decide(typed);
      if (!decision) {
        error = decision.error();
        continue;
      }
      // Shows the text decide returned, not the typed one: "y" at a confirm leaves "Yes".
      terminal_->write(screen.close(answeredFrame(message, *decision, terminal_->width())));
      return *decision;
    }
  }

  std::unique_ptr<Terminal> terminal_;
  KeyDecoder decoder_;  // kept across prompts so the LF of a CR LF never answers the next one
};

}  // namespace

std::unique_ptr<PromptUI> terminalPromptUI() {
  return terminalPromptUI(openStdTerminal());
}

std::unique_ptr<PromptUI> terminalPromptUI(std::unique_ptr<Terminal> terminal) {
  return std::make_unique<TerminalPromptUI>(std::move(terminal));
}

}  // namespace orvak::interactive
