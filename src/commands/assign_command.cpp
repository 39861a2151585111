/*
 * Assigns a build to an environment through the builds API and declares the command that does so.
 * assignCmd ties the flags to a shared request; when the action runs, assignBuild checks those
 * values, obtains the API, makes the call and records the result before its closing messages.
 * Failures come back as a status for the caller to report.
 */
#include "commands/assign_command.hpp"

#include "builds/uuid.hpp"
#include "commands/interruptible_calls.hpp"
#include "commands/project_file.hpp"
#include "logger/logger.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {

// The IDs are checked before the API is obtained, so bad input ends the command without a call.
// The game ID must be a UUID, while the build and environment IDs just have to be non-empty.
util::Status assignBuild(Platform& platform, const std::string& gameVersionID,
                         const std::string& buildID, const std::string& envID,
                         CommandOutput& output) {
  if (auto s = platform.ready("failed to assign build"); !s) return s;
  logger::Logger* log = &platform.reporter().log();
  if (gameVersionID.empty()) return util::fail(util::Error("game-id is required"));
  if (!builds::isValidUUID(gameVersionID)) {
    return util::fail(
        util::errorf("game-id {} is not a valid UUID — find it on the Environments page in Pelmora",
                     util::quote(gameVersionID)));
  }
  // Still needed although the flag is required: the executor checks that the flag was given, not
  // what it holds, so "--build-id=" gets this far.
  if (buildID.empty()) return util::fail(util::Error("build-id is required"));
  if (envID.empty()) return util::fail(util::Error("env-id is required"));
  auto api = platform.buildsApi();
  if (!api) return util::fail(util::errorf("failed to assign build: {}", api.error()));
  builds::AssignRequest request{gameVersionID, buildID, envID};
  // The log lines take the IDs through terminalSafe; the request and the recorded result carry
  // them unchanged.
  log->info("Assigning build {} to environment {}...", util::terminalSafe(buildID),
            util::terminalSafe(envID));
  // Has to be in place before the call, as its finish() turns a failure of that call into the
  // error returned.
  InterruptibleCalls calls((*api)->client());
  if (auto s = (*api)->assign(request); !s) {
    return util::fail(
        calls.finish(util::errorf("failed to assign build: {}", s.error()), "Assigning the build"));
  }
  output.setResult({{"gameId", gameVersionID}, {"buildId", buildID}, {"envId", envID}});
  platform.reporter().blankLine();
  log->summary(logger::Level::Success, "Build {} assigned to environment {}",
               util::terminalSafe(buildID), util::terminalSafe(envID));
  log->info("The platform is now provisioning the build for this environment.");
  return {};
}

std::unique_ptr<cli::Command> assignCmd(std::shared_ptr<Platform> platform) {
  auto cmd = std::make_unique<cli::Command>(
      "assign", "Assign (deploy) a build to an environment",
      "Assign a build to an environment so the platform provisions it for that environment.\n\n"
      "This calls the korrin-server deploy-build-to-env endpoint, which emits the\n"
      "AssignBuild event. The build must already exist (upload it first with\n"
      "`orvak builds upload` and find its ID with `orvak builds list`).\n\n"
      "Examples:\n"
      "  orvak builds assign --game-id 550e8400-e29b-41d4-a716-446655440000 --build-id "
      "4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77 --env-id staging-env");
  // Keeps the usage text out of the executor's trailer, for flag errors as well as for failures of
  // the action.
  cmd->silenceUsage = true;
  // The flags store raw pointers into this request, so it must live as long as they are parsed
  // into. The `run` closure shares ownership and keeps it alive with the command.
  auto v = std::make_shared<builds::AssignRequest>();
  cli::Flag& gameID = cmd->textFlag(
      "game-id", &v->gameVersionID,
      "Game ID — the identifier for the game version on the Orvak platform (NOT a Build ID)");
  gameID.required = true;
  gameIDFromProjectFile(gameID);
  cmd->textFlag("build-id", &v->buildID,
                "Build ID to assign (returned by `orvak builds upload` or `orvak builds list`)")
      .required = true;
  cmd->textFlag("env-id", &v->envID, "Environment ID to assign the build to").required = true;
  auto output = addOutputFlag(*cmd);
  // The assignment asked for, on success and failure alike.
  output->setUnanswered([v] {
    return util::OrderedJson{
        {"gameId", v->gameVersionID}, {"buildId", v->buildID}, {"envId", v->envID}};
  });
  cmd->run = [platform, v, output](const std::vector<std::string>&) {
    return assignBuild(*platform, v->gameVersionID, v->buildID, v->envID, *output);
  };
  return cmd;
}

}  // namespace orvak::commands
