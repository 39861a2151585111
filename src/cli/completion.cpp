/*
 * Generates completion scripts for four shells from the live command tree. The tree is first
 * flattened into one node per command, and each generator turns those nodes into lookup tables or
 * completion rules in its shell's syntax. The scripts work out the current command path from the
 * words typed so far and look up candidates under that path, so the keys written here must match
 * the paths the scripts build. The completion commands walk up to the root when they run and write
 * the finished script to standard output.
 */
#include "cli/completion.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/console.hpp"

namespace orvak::cli {
namespace {

// One entry per command: its path below the root ("" for the root), its subcommand names and
// its flags (with their values' need).
struct Node {
  std::string path;
  // Borrowed pointers into the command tree; a node is usable only while that tree is alive and
  // unchanged.
  std::vector<const Command*> children;
  std::vector<const Flag*> flags;
};

// Adds a command before its descendants, joining names with single spaces: the root gives "", its
// child "builds" gives "builds", and a child "list" of that gives "builds list". Children and
// flags are sorted by name, so the lists offered don't depend on the order of registration.
void collect(const Command& cmd, const std::string& path, std::vector<Node>& out) {
  Node n{path, {}, {}};
  for (const auto& c : cmd.children()) n.children.push_back(c.get());
  std::sort(n.children.begin(), n.children.end(),
            [](auto* a, auto* b) { return a->name < b->name; });
  // Inherited persistent flags are included, so each node is complete by itself and no script has
  // to look at parent commands.
  for (const Flag* f : cmd.effectiveFlags()) {
    if (!f->hidden) n.flags.push_back(f);
  }
  std::sort(n.flags.begin(), n.flags.end(), [](auto* a, auto* b) { return a->name < b->name; });
  out.push_back(n);
  for (const auto& c : cmd.children())
    collect(*c, path.empty() ? c->name : path + " " + c->name, out);
}

std::vector<Node> nodes(const Command& root) {
  std::vector<Node> out;
  collect(root, "", out);
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : " ") + i;
  return out;
}

std::vector<std::string> childNames(const Node& n) {
  std::vector<std::string> out;
  for (auto* c : n.children) out.push_back(c->name);
  return out;
}

std::vector<std::string> flagWords(const Node& n) {
  std::vector<std::string> out;
  // Only the long form is offered; shorthands don't appear among the candidates.
  for (auto* f : n.flags) out.push_back("--" + f->name);
  return out;
}

// "builds list --sort-order": a flag as given on one command, the key of its fixed values.
std::string valueKey(const Node& n, const Flag& f) {
  // The space is left out for the root, giving "--name" there; the bash and PowerShell scripts
  // build their keys by the same rule.
  return (n.path.empty() ? "" : n.path + " ") + "--" + f.name;
}

// Fills three shell functions with one case branch per node or per flag with fixed values, plus a
// list of the flags that take a value. The case labels are the paths the completion function puts
// together while it walks the typed words.
std::string bashScript(const Command& root) {
  const std::string name = root.name;
  // The leading space, with the space after each word, puts every flag between two spaces. A
  // search for " --out " then can't match inside "--output", either here or in the script's own
  // test.
  std::string cmds, flags, values, valueFlags = " ";
  for (const Node& n : nodes(root)) {
    cmds += fmt::format("    \"{}\") echo \"{}\" ;;\n", n.path, join(childNames(n)));
    flags += fmt::format("    \"{}\") echo \"{}\" ;;\n", n.path, join(flagWords(n)));
    for (auto* f : n.flags) {
      std::string w = "--" + f->name + " ";
      // A Bool flag takes no following word, so listing it would make the script skip a real
      // subcommand. The search keeps a persistent flag, which shows up on many nodes, from being
      // added again.
      if (f->kind != FlagKind::Bool && valueFlags.find(" " + w) == std::string::npos)
        valueFlags += w;
      if (!f->values.empty())
        values += fmt::format("    \"{}\") echo \"{}\" ;;\n", valueKey(n, *f), join(f->values));
    }
  }
  // Doubled braces come out as single ones; {0} to {4} are filled in. For "builds list
  // --sort-order" before the cursor, the loop builds the path "builds list", and the previous word
  // is a value flag, so the key is "builds list --sort-order". The skip variable keeps a flag's
  // value from being read as a subcommand, and words that are no subcommand leave the path alone.
  // With no candidates, "-o default" falls back to the shell's file names.
  return fmt::format(R"SH(# bash completion for {0}
# Load it with: source <({0} completion bash)

__{0}_commands() {{
  case "$1" in
{1}  esac
}}

__{0}_flags() {{
  case "$1" in
{2}  esac
}}

__{0}_values() {{
  case "$1" in
{4}  esac
}}

__{0}_value_flags="{3}"

_{0}() {{
  local cur="${{COMP_WORDS[COMP_CWORD]}}" prev="${{COMP_WORDS[COMP_CWORD-1]}}" path="" word i skip=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${{COMP_WORDS[i]}}"
    if ((skip)); then skip=0; continue; fi
    if [[ "$word" == -* ]]; then
      [[ "$word" != *=* && "$__{0}_value_flags" == *" $word "* ]] && skip=1
      continue
    fi
    if [[ " $(__{0}_commands "$path") " == *" $word "* ]]; then
      path="${{path:+$path }}$word"
    fi
  done
  if [[ "$cur" != -* && "$__{0}_value_flags" == *" $prev "* ]]; then
    # The value of a flag: its fixed values, else the shell's own (file names).
    COMPREPLY=($(compgen -W "$(__{0}_values "${{path:+$path }}$prev")" -- "$cur"))
  elif [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(__{0}_flags "$path")" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$(__{0}_commands "$path")" -- "$cur"))
  fi
}}

complete -o default -F _{0} {0}
)SH",
                     name, cmds, flags, valueFlags, values);
}

// Reuses the bash script through zsh's bashcompinit, which has to be loaded first because it
// supplies the "complete" command the script ends with. The bash text goes in as an argument, so
// its braces are not formatted a second time.
std::string zshScript(const Command& root) {
  return fmt::format(
      "#compdef {0}\n# zsh completion for {0}\n# Load it with: source <({0} completion zsh)\n\n"
      "autoload -U +X bashcompinit && bashcompinit\n\n{1}",
      root.name, bashScript(root));
}

// Inside fish single quotes only the quote and the backslash need a backslash before them.
std::string fishEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The flags that take a value (the word after them is no command), each once, in the order
// the commands list them.
std::vector<std::string> valueFlagWords(const Command& root) {
  std::vector<std::string> out;
  for (const Node& n : nodes(root)) {
    for (auto* f : n.flags) {
      std::string w = "--" + f->name;
      if (f->kind != FlagKind::Bool && std::find(out.begin(), out.end(), w) == out.end())
        out.push_back(w);
    }
  }
  return out;
}

// Writes helper functions first, then one "complete" rule per subcommand and flag, each guarded by
// a condition that compares the typed path with the node's path. The opening "-f" turns off file
// names as general candidates.
std::string fishScript(const Command& root) {
  const std::string name = root.name;
  std::string out = fmt::format(
      "# fish completion for {0}\n# Load it with: {0} completion fish | source\n\n"
      "function __{0}_path\n"
      "    set -l words (commandline -opc)\n"
      "    set -e words[1]\n"
      "    set -l value_flags {1}\n"
      "    set -l path\n"
      "    set -l skip 0\n"
      "    for w in $words\n"
      "        if test $skip = 1\n"
      "            set skip 0\n"
      "            continue\n"
      "        end\n"
      "        switch $w\n"
      "            case '--*=*'\n"
      "            case '-*'\n"
      "                contains -- $w $value_flags; and set skip 1\n"
      "            case '*'\n"
      "                set path $path $w\n"
      "        end\n"
      "    end\n"
      "    echo (string join ' ' $path)\n"
      "end\n\n"
      "function __{0}_at\n"
      "    set -l path (__{0}_path)\n"
      "    test \"$path\" = \"$argv[1]\"\n"
      "end\n\n"
      "complete -c {0} -f\n",
      name, join(valueFlagWords(root)));
  for (const Node& n : nodes(root)) {
    // The path is escaped for the quotes inside the condition, and the whole condition is escaped
    // again below, because it is itself written as a quoted argument. For "builds" the rule holds
    // '__orvak_at \'builds\'' when the root is named orvak.
    std::string cond = fmt::format("__{}_at '{}'", name, fishEscape(n.path));
    for (auto* c : n.children) {
      out += fmt::format("complete -c {} -n '{}' -a '{}' -d '{}'\n", name, fishEscape(cond),
                         c->name, fishEscape(c->shortHelp));
    }
    for (auto* f : n.flags) {
      // A Bool flag gets no option, a free value gets "-r" (an argument is required), and fixed
      // values get "-x", which also rules out file names, with the list to offer.
      std::string takes = f->kind == FlagKind::Bool ? ""
                          : f->values.empty()       ? " -r"
                                              : " -x -a '" + fishEscape(join(f->values)) + "'";
      out += fmt::format("complete -c {} -n '{}' -l '{}'{} -d '{}'\n", name, fishEscape(cond),
                         f->name, takes, fishEscape(f->help));
    }
  }
  return out;
}

// In a PowerShell single-quoted string a quote is written twice; a backslash needs no escape.
std::string psEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

std::string psList(const std::vector<std::string>& words) {
  std::string list;
  for (const auto& w : words) list += (list.empty() ? "'" : ", '") + psEscape(w) + "'";
  return list;
}

// Uses one table for subcommands and flags together, since the script filters by the prefix typed:
// "--" leaves just the flags. A second table, keyed by path and flag, takes over when the previous
// word is a flag with fixed values. The path grows only when the longer path is itself a key of
// the first table.
std::string powershellScript(const Command& root) {
  const std::string name = root.name;
  std::string table, values;
  for (const Node& n : nodes(root)) {
    for (auto* f : n.flags) {
      if (!f->values.empty())
        values += fmt::format("    '{}' = @({})\n", psEscape(valueKey(n, *f)), psList(f->values));
    }
    std::vector<std::string> words = childNames(n);
    for (const auto& f : flagWords(n)) words.push_back(f);
    table += fmt::format("    '{}' = @({})\n", psEscape(n.path), psList(words));
  }
  return fmt::format(R"PS(# powershell completion for {0}
# Load it with: {0} completion powershell | Out-String | Invoke-Expression

$__{0}Completions = @{{
{1}}}

$__{0}Values = @{{
{2}}}

Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $path = ''
    $prev = ''
    foreach ($element in $commandAst.CommandElements | Select-Object -Skip 1) {{
        $word = $element.ToString()
        if ($word -eq $wordToComplete) {{ break }}
        $prev = $word
        if ($word.StartsWith('-')) {{ continue }}
        $candidate = if ($path) {{ "$path $word" }} else {{ $word }}
        if ($__{0}Completions.ContainsKey($candidate)) {{ $path = $candidate }}
    }}
    $key = if ($path) {{ "$path $prev" }} else {{ $prev }}
    $words = if ($prev.StartsWith('-') -and $__{0}Values.ContainsKey($key)) {{ $__{0}Values[$key] }} else {{ $__{0}Completions[$path] }}
    $words | Where-Object {{ $_ -like "$wordToComplete*" }} | ForEach-Object {{
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }}
}}
)PS",
                     name, table, values);
}

}  // namespace

// Any name other than the first three gives the PowerShell script, so a new shell needs its own
// branch here as well as an entry in completionCmd().
std::string completionScript(const Command& root, const std::string& shell) {
  if (shell == "bash") return bashScript(root);
  if (shell == "zsh") return zshScript(root);
  if (shell == "fish") return fishScript(root);
  return powershellScript(root);
}

std::unique_ptr<Command> completionCmd() {
  auto group = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for orvak for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.");
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    auto cmd = std::make_unique<Command>(
        shell, fmt::format("Generate the autocompletion script for {}", shell));
    // A plain pointer is enough: the action is stored in the command it points to, and moving the
    // unique_ptr into the group doesn't move the command.
    Command* self = cmd.get();
    std::string s = shell;
    cmd->run = [self, s](const std::vector<std::string>&) -> util::Status {
      // root() is asked when the action runs, not when it is made, because the command has no
      // parent until the tree is put together.
      util::writeStdout(completionScript(self->root(), s));
      return {};
    };
    group->add(std::move(cmd));
  }
  return group;
}

}  // namespace orvak::cli
