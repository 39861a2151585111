#include "commands/list_get_commands.hpp"

#include <fmt/format.h>

#include "commands/build_timestamp.hpp"
#include "commands/project_file.hpp"
#include "logger/logger.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

constexpr const char* kGameIDHelp =
    "Game ID — the identifier for the game version on the Orvak platform (NOT a Build ID)";

std::string buildVersionText(const builds::Build& b) {
  return b.BuildVersion.empty() ? b.GameVersion : b.BuildVersion;
}

// The build as the platform answered it, every text field safe for the terminal.
builds::Build shownBuild(builds::Build b) {
  for (std::string* field :
       {&b.ID, &b.GameVersionID, &b.Status, &b.BuildVersion, &b.GameVersion, &b.SDKVersion,
        &b.RuntimeEnvironment, &b.ChangesDescription, &b.BasePath, &b.ExecPath}) {
    *field = util::terminalSafe(*field);
  }
  return b;
}

std::string compactLine(const builds::Build& answered) {
  const builds::Build b = shownBuild(answered);
  std::string version = buildVersionText(b);
  return fmt::format("- {}{}{} [{}] - {}\n", b.ID, version.empty() ? "" : " v" + version,
                     b.SDKVersion.empty() ? "" : " (SDK " + b.SDKVersion + ")", b.Status,
                     formatTimestamp(b.CreatedAt));
}

std::string detailedBlock(const builds::Build& answered) {
  const builds::Build b = shownBuild(answered);
  std::string out = fmt::format("  Build: {}\n", b.ID);
  std::string version = buildVersionText(b);
  if (!version.empty()) {
    if (!b.BuildVersion.empty() && !b.GameVersion.empty() && b.BuildVersion != b.GameVersion) {
      out += fmt::format("    Version:     v{} (Game: {})\n", b.BuildVersion, b.GameVersion);
    } else {
      out += fmt::format("    Version:     v{}\n", version);
    }
  }
  if (!b.SDKVersion.empty()) out += fmt::format("    SDK:         {}\n", b.SDKVersion);
  out += fmt::format("    Status:      {}\n", b.Status);
  if (!b.RuntimeEnvironment.empty())
    out += fmt::format("    Environment: {}\n", b.RuntimeEnvironment);
  if (!b.ChangesDescription.empty())
    out += fmt::format("    Changes:     {}\n", b.ChangesDescription);
  out += fmt::format("    Created:     {}\n", formatTimestamp(b.CreatedAt));
  if (b.UpdatedAt && !b.UpdatedAt->is_null())
    out += fmt::format("    Updated:     {}\n", formatTimestamp(b.UpdatedAt));
  return out;
}

}  // namespace

util::Status listBuilds(Platform& platform, const builds::ListRequest& request, bool verbose,
                        CommandOutput& output) {
  if (auto s = platform.ready("failed to list builds"); !s) return s;
  if (!logger::QuietFromSettings()) {
    util::writeStdout(fmt::format("📋 Listing builds for game: {}\n", request.GameVersionID));
  }
  auto api = platform.buildsApi();
  if (!api) return util::fail(util::errorf("failed to list builds: {}", api.error()));
  auto response = (*api)->List(request);
  if (!response) return util::fail(util::errorf("failed to list builds: {}", response.error()));
  if (output.json()) {
    util::OrderedJson list = util::OrderedJson::array();
    for (const auto& b : response->Data) list.push_back(builds::toJson(b));
    output.setResult({{"builds", std::move(list)}, {"total", response->Total}});
    return {};
  }
  if (response->Total == 0) {
    util::writeStdout("No builds found for this game.\n");
    return {};
  }
  std::string out = fmt::format("Found {} builds:\n", response->Total);
  for (size_t i = 0; i < response->Data.size(); ++i) {
    if (verbose) {
      out += (i > 0 ? "\n" : "") + detailedBlock(response->Data[i]);
    } else {
      out += compactLine(response->Data[i]);
    }
  }
  util::writeStdout(out);
  return {};
}

void displayBuildDetails(const builds::Build& answered) {
  const builds::Build b = shownBuild(answered);
  std::string out = "📋 Build Details:\n==================\n";
  out += fmt::format("ID: {}\nGame ID: {}\nStatus: {}\n", b.ID, b.GameVersionID, b.Status);
  auto line = [&out](const char* label, const std::string& value) {
    if (!value.empty()) out += fmt::format("{}: {}\n", label, value);
  };
  line("Base Path", b.BasePath);
  line("Executable Path", b.ExecPath);
  line("Game Version", b.GameVersion);
  line("SDK Version", b.SDKVersion);
  line("Runtime Environment", b.RuntimeEnvironment);
  line("Changes Description", b.ChangesDescription);
  out += fmt::format("Created: {}\nUpdated: {}\n", formatTimestamp(b.CreatedAt),
                     formatTimestamp(b.UpdatedAt));
  out += "==================\n";
  util::writeStdout(out);
}

util::Status getBuild(Platform& platform, const std::string& gameVersionID,
                      const std::string& buildID, CommandOutput& output) {
  if (auto s = platform.ready("failed to get build"); !s) return s;
  if (!logger::QuietFromSettings()) {
    util::writeStdout(
        fmt::format("🔍 Getting build details for: {}/{}\n\n", gameVersionID, buildID));
  }
  auto api = platform.buildsApi();
  if (!api) return util::fail(util::errorf("failed to get build: {}", api.error()));
  auto build = (*api)->Get(gameVersionID, buildID);
  if (!build) return util::fail(util::errorf("failed to get build: {}", build.error()));
  if (output.json()) {
    output.setResult(builds::toJson(*build));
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
  struct Values {
    builds::ListRequest request;
    bool verbose = false;
  };
  auto v = std::make_shared<Values>();
  cli::Flag& gameID = cmd->textFlag("game-id", &v->request.GameVersionID, kGameIDHelp);
  gameID.required = true;
  gameIDFromProjectFile(gameID);
  cmd->textFlag("sort-by", &v->request.SortBy, "Field to sort by (e.g., createdAt, status)");
  cmd->textFlag("sort-order", &v->request.SortOrder, "Sort order (asc or desc)");
  cmd->boolFlag("verbose", &v->verbose,
                "Show detailed build info including versions and change descriptions");
  auto output = addOutputFlag(*cmd);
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
  auto ids = std::make_shared<std::pair<std::string, std::string>>();
  cli::Flag& gameID = cmd->textFlag("game-id", &ids->first, kGameIDHelp);
  gameID.required = true;
  gameIDFromProjectFile(gameID);
  cmd->textFlag("build-id", &ids->second, "Build ID (the \"id\" returned by `orvak builds list`)")
      .required = true;
  auto output = addOutputFlag(*cmd);
  cmd->run = [platform, ids, output](const std::vector<std::string>&) {
    return getBuild(*platform, ids->first, ids->second, *output);
  };
  return cmd;
}

}  // namespace orvak::commands
