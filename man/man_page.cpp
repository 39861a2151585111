/*
 * Builds the page as one string, top to bottom, from the command tree and a few fixed texts. The
 * tree is flattened once into a sorted list, which the synopsis and the command sections both
 * walk. Example lines are cut out of the help texts while the description and the command sections
 * are written and gather in one shared vector, so the examples section has to come after them.
 * Text from the tree goes through escape or helpToRoff, while markup written here is added around
 * it unescaped.
 */
#include "man_page.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "roff.hpp"
#include "util/text.hpp"

namespace orvak::man {
namespace {

using cli::Command;
using cli::Flag;
using cli::FlagKind;

// What the help texts don't say: where orvak looks for its settings and what it leaves behind.
constexpr const char* kEnvironment = R"(.TP
.B ORVAK_ENVIRONMENT
The environment whose platform URLs are used: production (the default), staging or development.
.TP
.B ORVAK_API_BASE_URL
The base URL of the platform API; wins over every other setting.
.TP
.B ORVAK_CLOUD_BUILDS_URL
The base URL of the cloud\-builds service; wins over every other setting.
.TP
.BR ORVAK_ACCESS_TOKEN ", " ACCESS_TOKEN
The access token, when no \fB\-\-access\-token\fR is given; \fBORVAK_ACCESS_TOKEN\fR wins when
both are set.
.TP
.B ORVAK_CA_BUNDLE
A PEM file of certificate authorities trusted beside the system's, when no \fB\-\-ca\-bundle\fR
is given (Linux; on Windows the system's certificate store alone decides).
.TP
.BR HTTPS_PROXY ", " HTTP_PROXY ", " ALL_PROXY ", " NO_PROXY
The forward proxy of https and http requests (\fBALL_PROXY\fR for both when the scheme's own is
unset) and the comma\-separated hosts reached directly (\fB*\fR for all); each read in lower case
first, then in capitals. Credentials in a proxy URL are sent to the proxy and never shown. On
Windows, without these variables, the system's proxy settings are used.
.TP
.BR ENVIRONMENT ", " API_BASE_URL ", " CLOUD_BUILDS_URL
Override the \fBenvironment\fR, \fBapi_base_url\fR and \fBcloud_builds_url\fR keys of the
configuration file.
.TP
.B NO_COLOR
When set to a non\-empty value, the interactive prompts are drawn without colours.
.TP
.B HOME
The home folder, which holds the configuration file and the upload state.
)";

// Already roff, and added to the page as it stands, so hyphens and font changes carry their own
// backslashes. A line of text here must not begin with a dot or an apostrophe, and the last one
// must end with a newline, or the next .SH would not start its line.
constexpr const char* kFiles = R"(.TP
.I ~/.orvak/config.json
The user's settings: \fBaccess_token\fR, \fBenvironment\fR, \fBapi_base_url\fR and
\fBcloud_builds_url\fR. \fBorvak auth set\-token\fR writes it with mode 0600;
\fB\-\-config\fR names another file.
.TP
.I orvak.json
Per\-project defaults for \fBorvak builds upload\fR, read from the working folder or its nearest
parent up to the home folder; \fBorvak config init\fR writes a template. Flags win over it.
.TP
.I ~/.orvak\-upload\-state
What continues an unfinished upload with \fB\-\-resume\fR: each build's record (its files with
their size, modification time and checksum) and its journal of the files and parts stored.
Removed when the upload completes, or after 30 days.
)";

constexpr const char* kJsonOutput =
    R"(With \fB\-\-output json\fR (\fBbuilds upload\fR, also with \fB\-\-dry\-run\fR; \fBbuilds list\fR,
\fBget\fR, \fBstatus\fR, also with \fB\-\-poll\fR; \fBbuilds assign\fR) standard output holds one JSON
document, written when the command ends, on success and on failure; every other line goes to
standard error. Every document starts with \fBschemaVersion\fR (1). A build is \fBbuildId\fR, its
game \fBgameId\fR and its status \fBstatus\fR in every document; \fBcreatedAt\fR and \fBupdatedAt\fR
are RFC 3339 text (a number the platform sent is kept as \fBcreatedAtRaw\fR, \fBupdatedAtRaw\fR);
counts are exact (a 64\-bit unsigned integer, else the number's text). A failure has every member
of the success, null where nothing is known, and ends with \fBerror.message\fR, the text of the
"Error:" line. The exit code is the same as without the option. The members of each document
and their JSON Schemas are in docs/JSON.md and docs/schemas/ of the source tree.
)";

constexpr const char* kExitStatus = R"(.TP
.B 0
Success, also when help was shown.
.TP
.B 1
Any failure, printed once on standard error as "Error: \fImessage\fR"; with \fB\-\-poll\fR, also
a build whose processing ended in a status other than ready, success or complete, or one still
pending after \fB\-\-poll\-timeout\fR.
.TP
.B 129
\fBbuilds upload\fR ended by a hang-up (SIGHUP; on Windows the console closing or the session
ending): the build was marked failed.
.TP
.B 130
\fBbuilds upload\fR interrupted by Ctrl+C (SIGINT; on Windows also Ctrl+Break), as above. A
second interruption ends orvak at once with the same code.
.TP
.B 143
\fBbuilds upload\fR ended by SIGTERM, as above.
.PP
Outside an upload these signals end orvak as they end any program. orvak never exits with 2.
)";

// The pointers don't own the commands and stay valid as long as the tree does; the tree's own
// order is left alone.
std::vector<const Command*> sortedChildren(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& c : cmd.children()) out.push_back(c.get());
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  return out;
}

// Every command below `cmd`, depth first, each level in alphabetical order.
void collect(const Command& cmd, std::vector<const Command*>& out) {
  for (const Command* c : sortedChildren(cmd)) {
    // A parent goes in before its children, so a group's section stands directly above theirs. The
    // starting command itself is not added; manPage writes the root's texts separately.
    out.push_back(c);
    collect(*c, out);
  }
}

// A help text without its "Examples:" paragraph, whose indented lines go to `examples`.
std::string withoutExamples(const std::string& help, std::vector<std::string>& examples) {
  std::string kept;
  bool inExamples = false;
  size_t start = 0;
  // The <= lets the empty piece after a final newline count as a line, so a text ending in a
  // newline comes back with one more; helpToRoff ignores the extra blank line.
  while (start <= help.size()) {
    size_t end = std::min(help.find('\n', start), help.size());
    std::string_view line(help.data() + start, end - start);
    start = end + 1;
    if (line == "Examples:") {
      inExamples = true;
      continue;
    }
    // An unindented line ends the examples, and so does an empty one: indented lines after it stay
    // in the help text.
    if (inExamples && (line.starts_with(' ') || line.starts_with('\t'))) {
      std::string example(line.substr(line.find_first_not_of(" \t")));
      // The vector is shared by the whole page, so an example repeated in several help texts is
      // kept once, at the place where it first appeared.
      if (std::find(examples.begin(), examples.end(), example) == examples.end())
        examples.push_back(example);
      continue;
    }
    inExamples = false;
    kept += std::string(line) + "\n";
  }
  return kept;
}

std::string usageLine(const Command& cmd) {
  std::string out = "\\fB" + escape(cmd.path()) + "\\fR";
  if (!cmd.use.empty()) out += " " + escape(cmd.use);
  // A group that can't run by itself needs a subcommand, so it shows a placeholder for one and no
  // flags. A command that has children but also runs falls through to the flags form.
  if (!cmd.children().empty() && !cmd.runnable()) return out + " \\fIcommand\\fR";
  return out + " [\\fIflags\\fR]";
}

// One tagged paragraph per flag shown in help, in alphabetical order, with its default as help
// shows it.
std::string flagList(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) {
    // If every flag is hidden the result is empty, which commandSection takes as the sign to leave
    // out its Flags heading.
    if (f->hidden) continue;
    out += ".TP\n";
    if (!f->shorthand.empty()) out += "\\fB\\-" + escape(f->shorthand) + "\\fR, ";
    out += "\\fB\\-\\-" + escape(f->name) + "\\fR";
    if (f->kind == FlagKind::Text || f->kind == FlagKind::TextList) out += " \\fIstring\\fR";
    if (f->kind == FlagKind::Int) out += " \\fIint\\fR";
    std::string help = f->help;
    // An empty text default and an integer default of 0 are not shown, nor is a default of another
    // kind. An Int flag whose default text is 10 ends in (default 10).
    if (f->kind == FlagKind::Text && !f->defaultText.empty())
      help += " (default " + util::quote(f->defaultText) + ")";
    if (f->kind == FlagKind::Int && f->defaultText != "0")
      help += " (default " + f->defaultText + ")";
    // The first newline closes the tag line that .TP expects; what follows is the indented
    // description.
    out += "\n" + escape(help) + "\n";
  }
  return out;
}

std::string commandSection(const Command& cmd, std::vector<std::string>& examples) {
  std::string out = ".SS " + escape(cmd.path()) + "\n";
  // The short help stands in when there is no long one. This call also adds to examples, so the
  // order of the sections decides the order of the examples.
  out += helpToRoff(withoutExamples(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp, examples));
  out += ".PP\nUsage: " + usageLine(cmd) + "\n";
  std::vector<const Flag*> own;
  for (const auto& f : cmd.flags()) own.push_back(f.get());
  std::string flags = flagList(own);
  if (!flags.empty()) out += ".PP\nFlags:\n.RS 4\n" + flags + ".RE\n";
  return out;
}

}  // namespace

std::string manPage(const Command& root, const std::string& version) {
  std::vector<std::string> examples;
  std::vector<const Command*> commands;
  collect(root, commands);

  std::string out = ".\\\" The manual page of orvak, generated from its command tree.\n";
  // The empty third argument is the date: without one, the same tree and version give the same
  // page on any day.
  out += ".TH ORVAK 1 \"\" \"orvak " + escape(version) + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + escape(root.name) + " \\- " + escape(root.shortHelp) + "\n";

  out += ".SH SYNOPSIS\n.nf\n\\fB" + escape(root.name) + "\\fR [\\fIcommand\\fR] [\\fIflags\\fR]\n";
  for (const Command* c : commands) {
    // Groups that only hold other commands are left out here but still get a section under
    // COMMANDS.
    if (c->runnable()) out += usageLine(*c) + "\n";
  }
  out += ".fi\n";

  out += ".SH DESCRIPTION\n" + helpToRoff(withoutExamples(root.longHelp, examples));
  out +=
      ".PP\nEvery command accepts the global options below and \\fB\\-h\\fR, \\fB\\-\\-help\\fR.\n";

  out += ".SH COMMANDS\n";
  for (const Command* c : commands) out += commandSection(*c, examples);

  std::vector<const Flag*> global;
  for (const auto& f : root.flags()) {
    // A flag of the root that is not persistent appears nowhere on the page.
    if (f->persistent) global.push_back(f.get());
  }
  out += ".SH OPTIONS\n" + flagList(global);
  out += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help of the command.\n";

  out += ".SH JSON OUTPUT\n";
  out += kJsonOutput;
  out += ".SH ENVIRONMENT\n";
  out += kEnvironment;
  out += ".SH FILES\n";
  out += kFiles;
  out += ".SH EXIT STATUS\n";
  out += kExitStatus;
  out += ".SH EXAMPLES\n.nf\n";
  for (const auto& e : examples) out += escape(e) + "\n";
  out += ".fi\n";
  return out;
}

}  // namespace orvak::man
