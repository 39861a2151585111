/*
 * Builds the help and usage texts as plain strings; printing them is left to the caller. helpText
 * puts the description in front of usageText, which assembles its sections in a fixed order and
 * leaves out the empty ones. Sections bring their own leading line breaks, so the tables from
 * flagTable are trimmed before they are joined.
 */
#include "cli/help.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/text.hpp"

namespace orvak::cli {
namespace {

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

// Renders one line per visible flag, sorted by name, with the descriptions aligned; the result is
// empty when no flag is visible, and the caller then omits the heading. Beside "      --env-id
// string" (21 wide), "  -h, --help" (12 wide) is followed by 21 - 12 + 3 = 12 spaces.
std::string flagTable(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  struct Line {
    std::string head, usage;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    std::string head =
        f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    if (f->kind == FlagKind::Text || f->kind == FlagKind::TextList) head += " string";
    if (f->kind == FlagKind::Int) head += " int";
    if (f->kind == FlagKind::Duration) head += " duration";
    std::string usage = f->help;
    // An empty text default and an integer default of "0" are not worth a note and are left out.
    if (f->kind == FlagKind::Text && !f->defaultText.empty())
      usage += " (default " + util::quote(f->defaultText) + ")";
    if (f->kind == FlagKind::Int && f->defaultText != "0")
      usage += " (default " + f->defaultText + ")";
    width = std::max(width, head.size());
    lines.push_back({head, usage});
  }
  std::string out;
  for (const auto& l : lines)
    out += l.head + std::string(width - l.head.size() + 3, ' ') + l.usage + "\n";
  return out;
}

std::vector<const Command*> shownChildren(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& c : cmd.children()) out.push_back(c.get());
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  return out;
}

}  // namespace

bool isAvailableCommand(const Command& cmd) {
  return cmd.name != "help";
}

std::string usageText(const Command& cmd) {
  std::string out = "Usage:";
  bool hasSubcommands = !cmd.children().empty();
  if (cmd.runnable()) {
    out += "\n  " + cmd.path();
    if (!cmd.use.empty()) out += " " + cmd.use;
    out += " [flags]";
  }
  if (hasSubcommands) out += "\n  " + cmd.path() + " [command]";
  if (hasSubcommands) {
    auto children = shownChildren(cmd);
    // The name column is at least 11 wide, so "assign" gets 5 spaces of padding and the separating
    // one; a longer name widens it for the whole list.
    size_t pad = 11;
    for (const Command* c : children) pad = std::max(pad, c->name.size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : children)
      out += fmt::format("\n  {:<{}} {}", c->name, pad, c->shortHelp);
  }
  std::vector<const Flag*> local, inherited;
  for (const Flag* f : cmd.effectiveFlags()) {
    // Ownership is decided by the address of the Flag, not by its name, so a flag of another
    // command doesn't pass for one of this command's own.
    bool own = std::any_of(cmd.flags().begin(), cmd.flags().end(),
                           [f](const auto& p) { return p.get() == f; });
    (own ? local : inherited).push_back(f);
  }
  std::string localTable = flagTable(local);
  std::string inheritedTable = flagTable(inherited);
  if (!localTable.empty()) out += "\n\nFlags:\n" + trimRight(localTable);
  if (!inheritedTable.empty()) out += "\n\nGlobal Flags:\n" + trimRight(inheritedTable);
  if (hasSubcommands) {
    out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                       cmd.path());
  }
  return out + "\n";
}

std::string helpText(const Command& cmd) {
  std::string text = trimRight(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp);
  std::string out;
  if (!text.empty()) out = text + "\n\n";
  // A command with neither an action nor subcommands has no usage to show, just its description.
  if (cmd.runnable() || !cmd.children().empty()) out += usageText(cmd);
  return out;
}

}  // namespace orvak::cli
