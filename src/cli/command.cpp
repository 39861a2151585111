/*
 * Builds the command tree and answers lookups in it. A parent owns its children and flags, while
 * each child keeps a plain pointer back to its parent, which path(), root() and the search for
 * inherited flags follow upwards. The typed flag functions write the default into the caller's
 * variable and keep a pointer to it, so that variable must outlive the flag's use.
 */
#include "cli/command.hpp"

#include <set>

namespace orvak::cli {

Command::Command(std::string n, std::string s, std::string l)
    : name(std::move(n)), shortHelp(std::move(s)), longHelp(std::move(l)) {}

// The child stores this object's address, so a command must stay where it is once it has children.
// The returned reference stays valid as more are added, because the vector holds pointers and not
// the commands themselves.
Command& Command::add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// Each flag has its own heap allocation, so references handed out earlier survive growth of the
// vector.
Flag& Command::addFlag(Flag flag) {
  flags_.push_back(std::make_unique<Flag>(std::move(flag)));
  return *flags_.back();
}

Flag& Command::textFlag(const std::string& n, std::string* target, const std::string& help,
                        const std::string& defaultValue) {
  *target = defaultValue;
  Flag f;
  f.name = n;
  f.kind = FlagKind::Text;
  f.help = help;
  f.text = target;
  f.defaultText = defaultValue;
  return addFlag(std::move(f));
}

Flag& Command::boolFlag(const std::string& n, bool* target, const std::string& help) {
  *target = false;
  Flag f;
  f.name = n;
  f.kind = FlagKind::Bool;
  f.help = help;
  f.boolean = target;
  f.defaultText = "false";
  return addFlag(std::move(f));
}

Flag& Command::intFlag(const std::string& n, int64_t* target, int64_t defaultValue,
                       const std::string& help) {
  *target = defaultValue;
  Flag f;
  f.name = n;
  f.kind = FlagKind::Int;
  f.help = help;
  f.integer = target;
  f.defaultText = std::to_string(defaultValue);
  return addFlag(std::move(f));
}

// Leaves defaultText empty, since zero stands for a flag that was not given.
Flag& Command::durationFlag(const std::string& n, std::chrono::nanoseconds* target,
                            const std::string& help) {
  *target = std::chrono::nanoseconds(0);
  Flag f;
  f.name = n;
  f.kind = FlagKind::Duration;
  f.help = help;
  f.duration = target;
  return addFlag(std::move(f));
}

Flag& Command::textListFlag(const std::string& n, std::vector<std::string>* target,
                            const std::string& help) {
  target->clear();
  Flag f;
  f.name = n;
  f.kind = FlagKind::TextList;
  f.help = help;
  f.texts = target;
  return addFlag(std::move(f));
}

std::string Command::path() const {
  return parent_ ? parent_->path() + " " + name : name;
}

// Looks at direct children only and compares the exact name; null when none matches.
Command* Command::child(const std::string& n) const {
  for (const auto& c : children_) {
    if (c->name == n) return c.get();
  }
  return nullptr;
}

const Command& Command::root() const {
  return parent_ ? parent_->root() : *this;
}

std::vector<Flag*> Command::effectiveFlags() const {
  std::vector<Flag*> out;
  std::set<std::string> names;
  for (const auto& f : flags_) {
    out.push_back(f.get());
    names.insert(f->name);
  }
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->flags_) {
      // insert() reports false for a name already taken, so the walk from the parent up to the
      // root lets the nearest definition win. With the same persistent flag on the parent and the
      // root, the parent's is kept.
      if (f->persistent && names.insert(f->name).second) out.push_back(f.get());
    }
  }
  return out;
}

Flag* Command::findFlag(const std::string& n) const {
  for (Flag* f : effectiveFlags()) {
    if (f->name == n) return f;
  }
  return nullptr;
}

Flag* Command::findShorthand(const std::string& s) const {
  for (Flag* f : effectiveFlags()) {
    // A flag without a shorthand is skipped, so an empty search text finds nothing.
    if (!f->shorthand.empty() && f->shorthand == s) return f;
  }
  return nullptr;
}

}  // namespace orvak::cli
