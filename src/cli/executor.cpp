/*
 * Resolves a command line against the command tree and runs the command it names. execute() walks
 * down one command word at a time and marks the words it takes; parseFlags passes the rest through
 * CLI11, writes the values through the pointers held in the Flag objects and sets their `changed`
 * mark. Help and version output are settled after parsing, so they need neither the initializer
 * nor the required flags. The remaining steps form one callable that a command's `around` may
 * wrap. Flag values and marks live in the tree and nothing here resets them between runs.
 */
#include "cli/executor.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/help.hpp"
#include "util/console.hpp"
#include "util/duration_text.hpp"
#include "util/text.hpp"

namespace orvak::cli {
namespace {

// Adds the flag to `cmd` and the commands below it where none is declared, so a command's own
// "help" flag is kept and a repeated call adds nothing. The bool behind the flag is shared by
// these commands and can't tell which one was asked; `changed` on the command's own Flag can.
void ensureHelpFlags(Command& cmd) {
  bool has = std::any_of(cmd.flags().begin(), cmd.flags().end(),
                         [](const auto& f) { return f->name == "help"; });
  if (!has) {
    static bool sink = false;  // the executor reads the help flag through `changed`
    Flag& f = cmd.boolFlag("help", &sink, "help for " + cmd.name);
    f.shorthand = "h";
  }
  for (const auto& c : cmd.children()) ensureHelpFlags(*c);
}

// Whether a flag word takes the following word as its value.
bool takesValue(const Command& cmd, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  const Flag* f = nullptr;
  if (word.starts_with("--")) {
    f = cmd.findFlag(word.substr(2));
  } else if (word.size() == 2) {
    f = cmd.findShorthand(word.substr(1));
  } else {
    // A longer single-dash word, such as "-ofile" or "-abc", is taken as complete, so the word
    // after it may still be a command.
    return false;
  }
  // An unknown flag is taken to have a value, as the flag parser would.
  return f == nullptr || f->kind != FlagKind::Bool;
}

// Index of the first argument (not consumed, not a flag or a flag's value), or npos.
size_t firstWord(const Command& cmd, const std::vector<std::string>& args,
                 const std::vector<bool>& used) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (used[i]) continue;
    const std::string& a = args[i];
    if (a == "--") return std::string::npos;
    if (a.size() > 1 && a[0] == '-') {
      if (takesValue(cmd, a)) {
        // Command words already taken are stepped over, so the value is the next unused word. With
        // none left, j reaches args.size() and the loop ends.
        size_t j = i + 1;
        while (j < args.size() && used[j]) ++j;
        i = j;
      }
      continue;
    }
    // An empty word is passed over, while a lone "-" counts as a word.
    if (!a.empty()) return i;
  }
  return std::string::npos;
}

// Levenshtein distance over bytes, keeping two rows of the table: prev for the first i-1 bytes of
// `a`, cur for the first i. "lst" against "list" gives 1; swapped neighbours, as in "buidls"
// against "builds", cost 2.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    // The finished row becomes prev, which is why the result is read from prev, also when `a` is
    // empty.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string withoutDashes(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '-' && c != '_') out += c;
  }
  return out;
}

// The flags of `cmd` nearest to an unknown one ("--gameid": "--game-id"): those at the
// smallest distance of at most two edits (hyphens not counted), else those it begins.
std::vector<std::string> flagSuggestions(const Command& cmd, const std::string& typed) {
  const std::string t = util::asciiLower(typed);
  size_t best = 3;
  std::vector<std::string> nearest, prefixed;
  for (const Flag* f : cmd.effectiveFlags()) {
    if (f->hidden) continue;
    const std::string n = util::asciiLower(f->name);
    // "gameid" against "game-id" is 1 edit as written and 0 without the hyphen; the smaller
    // counts.
    size_t d = std::min(editDistance(t, n), editDistance(withoutDashes(t), withoutDashes(n)));
    // A closer name drops the farther ones gathered so far; equally close names are kept together.
    if (d < best) {
      best = d;
      nearest.clear();
    }
    if (d == best) nearest.push_back("--" + f->name);
    if (!t.empty() && n.starts_with(t)) prefixed.push_back("--" + f->name);
  }
  return nearest.empty() ? prefixed : nearest;
}

// `word` must start with "--", since two characters are cut off for the lookup.
std::string unknownFlagMessage(const Command& cmd, const std::string& word) {
  const std::string flag = word.substr(0, word.find('='));
  std::string message = "unknown flag: " + flag;
  auto suggestions = flagSuggestions(cmd, flag.substr(2));
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const auto& s : suggestions) message += "\t" + s + "\n";
  }
  return message;
}

// "a or b", "a, b or c"
std::string alternatives(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
    out += values[i];
  }
  return out;
}

// Parses the flags of `cmd` out of `args` with CLI11; the remaining positional words are
// returned.
util::Result<std::vector<std::string>> parseFlags(Command& cmd,
                                                  const std::vector<std::string>& args) {
  auto flags = cmd.effectiveFlags();
  CLI::App app;
  // Drops CLI11's built-in help option, so "help" is bound below like the other flags instead of
  // ending the parse with an exception.
  app.set_help_flag();
  // Unknown words are gathered in remaining() rather than raised as an error, which lets the loop
  // after the parse word the messages and suggestions.
  app.allow_extras();
  struct Binding {
    Flag* flag;
    CLI::Option* option;
    std::string text;
    std::vector<std::string> texts;
    bool boolean = false;
  };
  // CLI11 keeps references to the fields of a Binding, so each one is allocated on its own and
  // stays in place when the vector grows.
  std::vector<std::unique_ptr<Binding>> bindings;
  for (Flag* f : flags) {
    auto b = std::make_unique<Binding>();
    b->flag = f;
    std::string names = (f->shorthand.empty() ? "" : "-" + f->shorthand + ",") + "--" + f->name;
    if (f->kind == FlagKind::Bool) {
      b->option = app.add_flag(names, b->boolean);
    } else if (f->kind == FlagKind::TextList) {
      // One value each time the flag is given; the words after it stay arguments.
      b->option = app.add_option(names, b->texts);
      b->option->allow_extra_args(false);
    } else {
      b->option = app.add_option(names, b->text);
    }
    // A repeated list flag gathers its values; with the other kinds the last one given wins.
    b->option->multi_option_policy(f->kind == FlagKind::TextList
                                       ? CLI::MultiOptionPolicy::TakeAll
                                       : CLI::MultiOptionPolicy::TakeLast);
    bindings.push_back(std::move(b));
  }

  // "--name=value" of a flag with a value is passed as two words, so an empty value after the
  // "=" stays empty instead of taking the next word.
  std::vector<std::string> words{"orvak"};
  bool positionalOnly = false;
  for (const auto& a : args) {
    size_t eq = a.find('=');
    if (!positionalOnly && a.starts_with("--") && eq != std::string::npos) {
      const Flag* f = cmd.findFlag(a.substr(2, eq - 2));
      if (f != nullptr && f->kind != FlagKind::Bool) {
        words.push_back(a.substr(0, eq));
        words.push_back(a.substr(eq + 1));
        continue;
      }
    }
    if (a == "--") positionalOnly = true;
    words.push_back(a);
  }
  // The pointers refer to the strings in `words`, which must not change until the parse is done.
  // The first word fills the place of the program name, which CLI11 skips.
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());

  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ArgumentMismatch& e) {
    // ArgumentMismatch has to be caught ahead of ParseError, its base class. The text up to the
    // first colon is taken as the flag's name.
    std::string what = e.what();
    return util::fail(util::Error("flag needs an argument: " + what.substr(0, what.find(':'))));
  } catch (const CLI::ParseError& e) {
    return util::fail(util::Error(e.what()));
  }

  std::vector<std::string> positional;
  bool afterMark = false;
  for (const auto& r : app.remaining()) {
    // The first "--" is dropped and the words after it are accepted even with a leading dash; a
    // second "--" is then an ordinary argument.
    if (!afterMark && r == "--") {
      afterMark = true;
      continue;
    }
    if (!afterMark && r.size() > 1 && r[0] == '-') {
      if (r.starts_with("--")) return util::fail(util::Error(unknownFlagMessage(cmd, r)));
      return util::fail(util::Error(fmt::format("unknown shorthand flag: '{}' in {}", r[1], r)));
    }
    positional.push_back(r);
  }

  for (auto& b : bindings) {
    // A flag that wasn't given keeps its default. The others are written one by one, so a failure
    // partway leaves earlier flags already set.
    if (b->option->count() == 0) continue;
    Flag* f = b->flag;
    f->changed = true;
    if (f->kind == FlagKind::Bool) {
      *f->boolean = b->boolean;
    } else if (f->kind == FlagKind::Text) {
      if (f->onlyValues && !b->text.empty() &&
          std::find(f->values.begin(), f->values.end(), b->text) == f->values.end()) {
        return util::fail(
            util::Error(fmt::format("invalid argument {} for \"--{}\" flag: must be {}",
                                    util::quote(b->text), f->name, alternatives(f->values))));
      }
      *f->text = b->text;
    } else if (f->kind == FlagKind::TextList) {
      *f->texts = b->texts;
    } else if (f->kind == FlagKind::Duration) {
      auto d = util::parseDuration(b->text);
      // Zero and negative durations become an error here so that they share the message below with
      // unparsable text.
      if (d && d->count() <= 0) d = util::fail(util::Error("must be greater than zero"));
      if (!d) {
        return util::fail(
            util::Error(fmt::format("invalid argument {} for \"--{}\" flag: {}",
                                    util::quote(b->text), f->name, d.error().message())));
      }
      *f->duration = *d;
    } else {
      int64_t value = 0;
      const char* end = b->text.data() + b->text.size();
      auto [ptr, ec] = std::from_chars(b->text.data(), end, value);
      // The whole text must be used up: "12x" stops at the "x" and "+5" is refused at once, both
      // as invalid syntax, while 9223372036854775808 is one past the int64_t range.
      if (ec != std::errc() || ptr != end) {
        return util::fail(util::Error(fmt::format(
            "invalid argument {} for \"--{}\" flag: parsing {}: {}", util::quote(b->text), f->name,
            util::quote(b->text),
            ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax")));
      }
      if (f->minimum && value < *f->minimum) {
        return util::fail(
            util::Error(fmt::format("invalid argument {} for \"--{}\" flag: must be {} or more",
                                    util::quote(b->text), f->name, *f->minimum)));
      }
      *f->integer = value;
    }
  }
  return positional;
}

}  // namespace

std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed) {
  std::vector<std::string> out;
  std::string lowered = util::asciiLower(typed);
  for (const auto& c : cmd.children()) {
    if (!isAvailableCommand(*c)) continue;
    // "Buidls" is 2 edits from "builds" once lowercased and matches; "as" matches "assign" as a
    // prefix.
    if (editDistance(lowered, util::asciiLower(c->name)) <= 2 ||
        util::asciiLower(c->name).starts_with(lowered)) {
      out.push_back(c->name);
    }
  }
  return out;
}

Outcome execute(Command& root, const std::vector<std::string>& args,
                const std::function<util::Status()>& initializer) {
  // Has to come before the lookup of "help" below, which relies on the flag being there.
  ensureHelpFlags(root);

  Command* cmd = &root;
  std::vector<bool> used(args.size(), false);
  while (true) {
    // The search restarts for each command found, because the flags that command knows decide
    // which words are values. For {"builds", "--env-id", "e1", "assign"}, index 0 is taken first;
    // then the flag covers "e1" and index 3 is taken, which leaves {"--env-id", "e1"} for
    // parseFlags.
    size_t i = firstWord(*cmd, args, used);
    if (i == std::string::npos) break;
    Command* next = cmd->child(args[i]);
    if (next == nullptr) {
      // A group (the root too) rejects an unknown word; a command with an action takes it.
      if (!cmd->runnable()) {
        std::string message = fmt::format("unknown command {} for {}", util::quote(args[i]),
                                          util::quote(cmd->path()));
        auto suggestions = suggestionsFor(*cmd, args[i]);
        if (!suggestions.empty()) {
          message += "\n\nDid you mean this?\n";
          for (const auto& s : suggestions) message += "\t" + s + "\n";
        }
        return {util::Error(message), fmt::format("Run '{} --help' for usage.\n", cmd->path())};
      }
      break;
    }
    used[i] = true;
    cmd = next;
  }

  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!used[i]) rest.push_back(args[i]);
  }
  auto usageTrailer = [&]() { return cmd->silenceUsage ? std::string() : usageText(*cmd) + "\n"; };

  auto positional = parseFlags(*cmd, rest);
  if (!positional) return {positional.error(), usageTrailer()};

  if (cmd->findFlag("help")->changed) {
    util::writeStdout(helpText(*cmd));
    return {};
  }
  if (!cmd->versionText.empty()) {
    if (const Flag* version = cmd->findFlag("version");
        version != nullptr && version->changed && *version->boolean) {
      util::writeStdout(cmd->versionText);
      return {};
    }
  }
  if (!cmd->runnable()) {
    util::writeStdout(helpText(*cmd));
    return {};
  }

  // Filled by the steps through a reference when a required flag is missing or the action fails.
  // An error from the initializer or from a fallback leaves it empty.
  std::string trailer;
  auto steps = [&]() -> util::Status {
    if (auto status = initializer(); !status) return status;
    std::vector<std::string> missing;
    for (Flag* f : cmd->effectiveFlags()) {
      if (!f->required || f->changed) continue;
      // A fallback can supply a required text flag. Its value is stored without setting `changed`,
      // and an empty one counts as missing.
      if (f->fallback && f->text != nullptr) {
        auto value = f->fallback();
        if (!value) return util::fail(value.error());
        if (!value->empty()) {
          *f->text = *value;
          continue;
        }
      }
      missing.push_back(f->name);
    }
    if (!missing.empty()) {
      std::sort(missing.begin(), missing.end());
      std::string names;
      for (const auto& m : missing) names += (names.empty() ? "" : ", ") + util::quote(m);
      trailer = usageTrailer();
      return util::fail(util::Error(fmt::format("required flag(s) {} not set", names)));
    }
    if (auto status = cmd->run(*positional); !status) {
      trailer = usageTrailer();
      return status;
    }
    return {};
  };
  // An `around` receives the steps as a callable, and the status it returns is the one reported.
  auto status = cmd->around ? cmd->around(steps) : steps();
  if (!status) return {status.error(), trailer};
  return {};
}

}  // namespace orvak::cli
