#pragma once
// The command tree: commands with their help texts, flags and actions. Flags of the root marked
// persistent are accepted by every command below it; a command's own flag of the same name wins
// on that command.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace orvak::cli {

// A Duration flag takes a positive duration such as "90s" or "1h30m"; zero means not given. A
// TextList flag may be given many times; its values are kept in order.
enum class FlagKind { Text, Bool, Int, Duration, TextList };

struct Flag {
  std::string name;  // without the leading dashes
  std::string shorthand;
  FlagKind kind = FlagKind::Text;
  std::string help;
  bool required = false;
  bool hidden = false;
  bool persistent = false;
  std::string* text = nullptr;
  bool* boolean = nullptr;
  int64_t* integer = nullptr;
  std::chrono::nanoseconds* duration = nullptr;
  std::vector<std::string>* texts = nullptr;
  std::string defaultText;  // the default as shown in help
  // The fixed values a text flag takes, offered by shell completion; with `onlyValues`, any
  // other non-empty value is refused when the command line is parsed.
  std::vector<std::string> values;
  bool onlyValues = false;
  // The smallest value an integer flag takes; a smaller one is refused when the command line
  // is parsed.
  std::optional<int64_t> minimum;
  bool changed = false;  // set when the user gave the flag
  // For a required text flag: asked after start-up when the flag was not given; a non-empty
  // answer is taken as the flag's value (such as a default of the project file).
  std::function<util::Result<std::string>()> fallback;
};

class Command {
 public:
  using Action = std::function<util::Status(const std::vector<std::string>& args)>;

  Command(std::string name, std::string shortHelp, std::string longHelp = "");

  std::string name;
  std::string shortHelp;
  std::string longHelp;
  std::string use;            // the use line after the command path, such as "[command]"
  bool silenceUsage = false;  // no usage text after an error of this command
  Action run;                 // none: the command prints its help
  // When set, the command's --version switch prints this text instead of running or helping.
  std::string versionText;
  // Wraps what follows a successful parse of the flags (the start-up hook, the check of the
  // required flags and the action), for an output mode that must see how every run ends.
  std::function<util::Status(const std::function<util::Status()>& steps)> around;

  Command& add(std::unique_ptr<Command> child);
  Flag& textFlag(const std::string& name, std::string* target, const std::string& help,
                 const std::string& defaultValue = "");
  Flag& boolFlag(const std::string& name, bool* target, const std::string& help);
  Flag& intFlag(const std::string& name, int64_t* target, int64_t defaultValue,
                const std::string& help);
  Flag& durationFlag(const std::string& name, std::chrono::nanoseconds* target,
                     const std::string& help);
  Flag& textListFlag(const std::string& name, std::vector<std::string>* target,
                     const std::string& help);

  Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  std::vector<std::unique_ptr<Flag>>& flags() { return flags_; }
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }

  bool runnable() const { return static_cast<bool>(run); }
  // "orvak builds upload"
  std::string path() const;
  Command* child(const std::string& name) const;
  const Command& root() const;

  // The flags that apply to this command: its own, then the persistent flags of its ancestors
  // whose names it doesn't define itself.
  std::vector<Flag*> effectiveFlags() const;
  Flag* findFlag(const std::string& name) const;
  Flag* findShorthand(const std::string& shorthand) const;

 private:
  Flag& addFlag(Flag flag);
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace orvak::cli
