/*
 * Lists a game's builds or shows one of them. listCmd and getCmd bind the flags to shared storage,
 * and their run callbacks hand the parsed values to listBuilds and getBuild. Both check that the
 * platform is ready, obtain the builds API, start watching for interruptions and make one call.
 * The answer then becomes either a JSON result in the output or text on stdout; the text passes
 * through shownBuild first, while JSON is made from the answer as received.
 */
#include "commands/list_get_commands.hpp"
#include "commands/interruptible_calls.hpp"

#include <fmt/format.h>

#include "commands/build_document.hpp"
#include "commands/build_timestamp.hpp"
#include "commands/project_file.hpp"
#include "logger/logger.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

constexpr const char* kGameIDHelp =
    "Game ID — the identifier for the game version on the Orvak platform (NOT a Build ID)";

// Falls back to the game version when the build has none of its own. The result is empty when both
// are, and callers then leave the version out.
std::string buildVersionText(const builds::Build& b) {
  return b.buildVersion.empty() ? b.gameVersion : b.buildVersion;
}

// The build as the platform answered it, every text field safe for the terminal.
builds::Build shownBuild(builds::Build b) {
  // Works on a copy, since b is passed by value, so the caller's build keeps its original text. A
  // text field added to the displays below must be added to this list too, or it is printed
  // unescaped.
  for (std::string* field :
       {&b.id, &b.gameVersionID, &b.status, &b.buildVersion, &b.gameVersion, &b.sdkVersion,
        &b.runtimeEnvironment, &b.changesDescription, &b.basePath, &b.execPath}) {
    *field = util::terminalSafe(*field);
  }
  return b;
}

// Version and SDK disappear together with their punctuation when empty. Build b1 with version 1.2,
// SDK 3.0 and status ready starts "- b1 v1.2 (SDK 3.0) [ready] - "; without the two versions it
// starts "- b1 [ready] - ".
std::string compactLine(const builds::Build& answered) {
  const builds::Build b = shownBuild(answered);
  std::string version = buildVersionText(b);
  return fmt::format("- {}{}{} [{}] - {}\n", b.id, version.empty() ? "" : " v" + version,
                     b.sdkVersion.empty() ? "" : " (SDK " + b.sdkVersion + ")", b.status,
                     formatTimestamp(b.createdAt));
}

std::string detailedBlock(const builds::Build& answered) {
  const builds::Build b = shownBuild(answered);
  std::string out = fmt::format("  Build: {}\n", b.id);
  std::string version = buildVersionText(b);
  if (!version.empty()) {
    // Both versions are shown only when they are set and differ: build version 7 with game version
    // 1.2 gives "v7 (Game: 1.2)". If they are equal, or one is missing, a single version is
    // printed.
    if (!b.buildVersion.empty() && !b.gameVersion.empty() && b.buildVersion != b.gameVersion) {
      out += fmt::format("    Version:     v{} (Game: {})\n", b.buildVersion, b.gameVersion);
    } else {
      out += fmt::format("    Version:     v{}\n", version);
    }
  }
  if (!b.sdkVersion.empty()) out += fmt::format("    SDK:         {}\n", b.sdkVersion);
  out += fmt::format("    Status:      {}\n", b.status);
  if (!b.runtimeEnvironment.empty())
    out += fmt::format("    Environment: {}\n", b.runtimeEnvironment);
  if (!b.changesDescription.empty())
    out += fmt::format("    Changes:     {}\n", b.changesDescription);
  out += fmt::format("    Created:     {}\n", formatTimestamp(b.createdAt));
  // The update time can be absent or a JSON null, and in both cases the line is left out.
  if (b.updatedAt && !b.updatedAt->is_null())
    out += fmt::format("    Updated:     {}\n", formatTimestamp(b.updatedAt));
  return out;
}

}  // namespace

// Each failure before or during the call is reported under the same "failed to list builds"
// wording, whichever step it comes from.
util::Status listBuilds(Platform& platform, const builds::ListRequest& request, bool verbose,
                        CommandOutput& output) {
  if (auto s = platform.ready("failed to list builds"); !s) return s;
  if (!platform.reporter().quiet()) {
    util::writeStdout(
        fmt::format("📋 Listing builds for game: {}\n", util::terminalSafe(request.gameVersionID)));
  }
  auto api = platform.buildsApi();
  if (!api) return util::fail(util::errorf("failed to list builds: {}", api.error()));
  // Must exist before the call starts and live until finish has been asked, because its destructor
  // detaches the interruption from the client.
  InterruptibleCalls calls((*api)->client());
  auto response = (*api)->list(request);
  if (!response) {
    // After an interruption this becomes "Listing builds interrupted" with the matching exit code;
    // other errors keep the wrapped message.
    return util::fail(calls.finish(util::errorf("failed to list builds: {}", response.error()),
                                   "Listing builds"));
  }
  // Returns before any of the text below, so an empty list still gives a document, with an empty
  // array for "builds".
  if (output.json()) {
    util::OrderedJson list = util::OrderedJson::array();
    for (const auto& b : response->data) list.push_back(buildDocument(b, request.gameVersionID));
    output.setResult({{"gameId", request.gameVersionID},
                      {"builds", std::move(list)},
                      {"total", countDocument(response->total)}});
    return {};
  }
  // Goes by the total the platform reports and not by the number of entries in data; the "Found"
  // line uses the same total.
  if (response->total.zero()) {
    util::writeStdout("No builds found for this game.\n");
    return {};
  }
  // The whole list is collected in one string and written once.
  std::string out = fmt::format("Found {} builds:\n", response->total.str());
  for (size_t i = 0; i < response->data.size(); ++i) {
    if (verbose) {
      // The blank line goes before each block except the first, so none trails after the last.
      out += (i > 0 ? "\n" : "") + detailedBlock(response->data[i]);
    } else {
      out += compactLine(response->data[i]);
    }
  }
  util::writeStdout(out);
  return {};
}

// ID, game ID, status and both times are always printed; the fields passed to the line helper are
// left out when empty.
void displayBuildDetails(const builds::Build& answered) {
  const builds::Build b = shownBuild(answered);
  std::string out = "📋 Build Details:\n==================\n";
  out += fmt::format("ID: {}\nGame ID: {}\nStatus: {}\n", b.id, b.gameVersionID, b.status);
  auto line = [&out](const char* label, const std::string& value) {
    if (!value.empty()) out += fmt::format("{}: {}\n", label, value);
  };
  line("Base Path", b.basePath);
  line("Executable Path", b.execPath);
  line("Game Version", b.gameVersion);
  line("SDK Version", b.sdkVersion);
  line("Runtime Environment", b.runtimeEnvironment);
  line("Changes Description", b.changesDescription);
  out += fmt::format("Created: {}\nUpdated: {}\n", formatTimestamp(b.createdAt),
                     formatTimestamp(b.updatedAt));
  out += "==================\n";
  util::writeStdout(out);
}

// Follows the same sequence as listBuilds: readiness, API, interruption watch, then the call.
util::Status getBuild(Platform& platform, const std::string& gameVersionID,
                      const std::string& buildID, CommandOutput& output) {
  if (auto s = platform.ready("failed to get build"); !s) return s;
  if (!platform.reporter().quiet()) {
    util::writeStdout(fmt::format("🔍 Getting build details for: {}/{}\n\n",
                                  util::terminalSafe(gameVersionID), util::terminalSafe(buildID)));
  }
  auto api = platform.buildsApi();
  if (!api) return util::fail(util::errorf("failed to get build: {}", api.error()));
  // Created ahead of the request so that an interruption can cut it, and kept until the error has
  // been through finish.
  InterruptibleCalls calls((*api)->client());
  auto build = (*api)->get(gameVersionID, buildID);
  if (!build) {
    return util::fail(
        calls.finish(util::errorf("failed to get build: {}", build.error()), "Getting the build"));
  }
  if (output.json()) {
    // The game ID asked for goes along with the answer, as it does for each entry of a list.
    output.setResult(buildDocument(*build, gameVersionID));
  } else {
    displayBuildDetails(*build);
  }
  return {};
}

std::unique_ptr<cli::Command> listCmd(std::shared_ptr<Platform> platform) {
  auto cmd = std::make_unique<cli::Command>(
      "list", "List builds for a game with sorting options",
      "List all builds for a specific game with optional sorting and filtering.\n\n"
      "This command retrieves build information including:\n"
      "• Build IDs and status information\n"
      "• Creation and update timestamps\n"
      "• Build metadata and configuration\n"
      "• Optional sorting by various fields (createdAt, status, etc.)\n"
      "• Support for ascending/descending order");
  cmd->silenceUsage = true;
  // Holds the flag targets together so that one shared pointer keeps them alive.
  struct Values {
    builds::ListRequest request;
    bool verbose = false;
  };
  // The flags store raw pointers into this object, and the callbacks below share ownership of it.
  // A local variable would be gone by the time the command is parsed and run.
  auto v = std::make_shared<Values>();
  cli::Flag& gameID = cmd->textFlag("game-id", &v->request.gameVersionID, kGameIDHelp);
  gameID.required = true;
  gameIDFromProjectFile(gameID);
  // Sort fields are free text here, whereas the sort order below names its two values.
  cmd->textFlag("sort-by", &v->request.sortBy, "Field to sort by (e.g., createdAt, status)");
  cli::Flag& sortOrder =
      cmd->textFlag("sort-order", &v->request.sortOrder, "Sort order (asc or desc)");
  sortOrder.values = {"asc", "desc"};
  sortOrder.onlyValues = true;
  cmd->boolFlag("verbose", &v->verbose,
                "Show detailed build info including versions and change descriptions");
  auto output = addOutputFlag(*cmd);
  // The document is built when the callback is called and not here, since the flags have not been
  // parsed yet. Null for "builds" and "total" keeps a missing answer distinct from an empty list.
  output->setUnanswered([v] {
    return util::OrderedJson{
        {"gameId", v->request.gameVersionID}, {"builds", nullptr}, {"total", nullptr}};
  });
  // Captures the shared pointers by value, so the platform, the values and the output last as long
  // as the command's callback.
  cmd->run = [platform, v, output](const std::vector<std::string>&) {
    return listBuilds(*platform, v->request, v->verbose, *output);
  };
  return cmd;
}

std::unique_ptr<cli::Command> getCmd(std::shared_ptr<Platform> platform) {
  auto cmd = std::make_unique<cli::Command>(
      "get", "Get comprehensive build details and metadata",
      "Get detailed information about a specific build including all metadata and status.\n\n"
      "This command retrieves complete build information:\n"
      "• Build ID and game version details\n"
      "• File paths and executable information\n"
      "• Version information (game, SDK, runtime)\n"
      "• Build status and timestamps\n"
      "• Change descriptions and build relationships\n"
      "• All metadata fields and configuration");
  cmd->silenceUsage = true;
  // The first string is the game ID and the second the build ID. The pair is shared for the same
  // reason as the values in listCmd.
  auto ids = std::make_shared<std::pair<std::string, std::string>>();
  cli::Flag& gameID = cmd->textFlag("game-id", &ids->first, kGameIDHelp);
  gameID.required = true;
  gameIDFromProjectFile(gameID);
  cmd->textFlag("build-id", &ids->second, "Build ID (the \"id\" returned by `orvak builds list`)")
      .required = true;
  auto output = addOutputFlag(*cmd);
  // Reads the IDs when called, so it reports what the user passed.
  output->setUnanswered([ids] { return unansweredBuildDocument(ids->first, ids->second); });
  cmd->run = [platform, ids, output](const std::vector<std::string>&) {
    return getBuild(*platform, ids->first, ids->second, *output);
  };
  return cmd;
}

}  // namespace orvak::commands
