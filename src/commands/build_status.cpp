/*
 * Asks the builds API for a build's status, once or in a loop, and turns the answer into the
 * command's outcome. buildStatusCmd declares the flags and hands their values to checkBuildStatus,
 * which logs what it finds and leaves the latest build in `last` for the JSON result. In the loop,
 * PollSchedule says how long to pause and when the limit has passed, and InterruptibleCalls lets
 * Ctrl+C end a pause early.
 */
#include "commands/build_status.hpp"

#include <thread>

#include <fmt/format.h>

#include "commands/build_document.hpp"
#include "commands/build_timestamp.hpp"
#include "commands/interruptible_calls.hpp"
#include "commands/output_format.hpp"
#include "commands/poll_schedule.hpp"
#include "commands/project_file.hpp"
#include "logger/logger.hpp"
#include "platform/api_error.hpp"
#include "platform/auth_service.hpp"
#include "util/console.hpp"
#include "util/duration_text.hpp"
#include "util/text.hpp"
#include "util/time_scale.hpp"

namespace orvak::commands {
namespace {

// "pending" is left out on purpose of both uses: the one-shot check accepts it separately, and the
// poll loop has not ended while it lasts.
bool successStatus(const std::string& s) {
  return s == "ready" || s == "success" || s == "complete";
}

// Tests shorten the poll's pauses and limit with the time scale (util/time_scale.hpp); the
// messages keep the values given. A duration the scale does not shorten stays as given, to the
// nanosecond.
std::chrono::nanoseconds scaledBy(std::chrono::milliseconds (*scale)(std::chrono::milliseconds),
                                  std::chrono::nanoseconds d) {
  auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(d);
  auto scaled = scale(whole);
  // The scale works in whole milliseconds, so its result is used only when it is shorter. For
  // 1500.5 ms, a scale that answers 1500 leaves the full 1500.5 ms, and one that answers 150 gives
  // 150 ms.
  return scaled < whole ? scaled : d;
}

// How long past the poll's limit its last ask may take.
constexpr std::chrono::seconds kLastAskGrace{2};

// Sleeps, waking early at an interruption.
void pause(std::chrono::nanoseconds d, const InterruptibleCalls& calls) {
  const auto until = PollSchedule::Clock::now() + scaledBy(util::scaledWait, d);
  while (!calls.interrupted()) {
    const auto now = PollSchedule::Clock::now();
    if (now >= until) return;
    // Sleeping in slices of at most 20 ms bounds how late an interruption is noticed; the last
    // slice is cut to what remains, so the pause does not overshoot by a whole slice.
    std::this_thread::sleep_for(
        std::min<PollSchedule::Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

// Whether asking again can help: not after an error answer of the builds API, nor after the
// platform refused the access token, nor after an answer that can't be read (a record nested
// too deep, say), which the next try would only get again.
bool retryable(const util::Error& e) {
  return e.find<platform::APIError>() == nullptr && e.find<platform::SessionRefused>() == nullptr &&
         e.find<platform::UndecodableAnswer>() == nullptr;
}

}  // namespace

util::Status checkBuildStatus(Platform& platform, const std::string& gameVersionID,
                              const std::string& buildID, bool poll, int64_t intervalSecs,
                              std::chrono::nanoseconds timeout,
                              std::optional<builds::Build>* last) {
  if (auto s = platform.ready("failed to get build status"); !s) return s;
  auto api = platform.buildsApi();
  if (!api) return util::fail(util::errorf("failed to get build status: {}", api.error()));
  platform::BuildsService& buildsApi = **api;
  InterruptibleCalls calls(buildsApi.client());
  // Errors that may come from an interruption go through calls.finish, which gets the error and
  // the name of the activity; the other failures of the poll are returned directly.
  auto stopped = [&calls](util::Error error) {
    return util::fail(calls.finish(std::move(error), "Checking the build's status"));
  };
  const Reporter& reporter = platform.reporter();
  logger::Logger* log = &reporter.log();
  auto blankLine = [&reporter] { reporter.blankLine(); };
  if (!poll) {
    auto build = buildsApi.get(gameVersionID, buildID);
    if (!build) return stopped(util::errorf("failed to get build status: {}", build.error()));
    // Stored before the status is judged, so the caller has the build even when this returns an
    // error.
    if (last != nullptr) *last = *build;
    log->summary(logger::Level::Info, "Build ID: {}", util::terminalSafe(build->id));
    log->summary(logger::Level::Info, "Status:   {}", util::terminalSafe(build->status));
    // One look can't tell how a pending build will end, so it counts as success here; the poll
    // loop instead keeps asking.
    if (successStatus(build->status) || build->status == "pending") return {};
    return util::fail(util::errorf("build {} has failed (status: {})", util::terminalSafe(buildID),
                                   util::terminalSafe(build->status)));
  }

  log->info("Polling build {} every {}s until it leaves pending state...",
            util::terminalSafe(buildID), intervalSecs);
  log->info("Press Ctrl+C to stop.");
  blankLine();
  // The clock of the limit starts here, after the platform is ready, so the time spent getting
  // ready is not counted.
  const PollSchedule schedule(PollSchedule::Clock::now(), intervalSecs,
                              scaledBy(util::scaledLimit, timeout));
  std::string status;
  // The limit also bounds the request in flight: none runs more than a short grace past it (the
  // grace lets the last ask, made when the limit passes, be answered).
  platform::CallOptions bounded;
  // Without a limit no deadline is set here. With an unscaled limit of 30s, a request may run
  // until 32s after the start.
  if (schedule.limited()) bounded.deadline = schedule.deadline() + kLastAskGrace;
  for (int64_t attempt = 1;; ++attempt) {
    auto build = buildsApi.get(gameVersionID, buildID, bounded);
    // Taken right after the answer, so that the limit tests and the length of the pause both count
    // the time the request took.
    auto now = PollSchedule::Clock::now();
    // Tested before retryable, which does not know ErrInterrupted and would have the loop try
    // again after Ctrl+C.
    if (!build && build.error().is(util::ErrInterrupted))
      return stopped(util::errorf("build status check failed: {}", build.error()));
    if (!build) {
      if (!retryable(build.error()))
        return util::fail(util::errorf("build status check failed: {}", build.error()));
      // The limit is tested only after a failed ask, so even a very short limit allows one
      // attempt.
      if (schedule.expiredAt(now)) {
        return util::fail(util::errorf("could not get the status of build {} within {}: {}",
                                       util::terminalSafe(buildID), util::compactDuration(timeout),
                                       build.error()));
      }
      log->warning("Attempt {}: failed to get status: {} — retrying in {}s", attempt,
                   build.error().message(), intervalSecs);
      pause(schedule.pauseAt(now), calls);
      continue;
    }
    status = build->status;
    if (last != nullptr) *last = *build;
    log->progress("[{}] Build {} — status: {} (updated: {})", attempt, util::terminalSafe(buildID),
                  util::terminalSafe(status), formatTimestamp(build->updatedAt));
    // Comes before the limit test, so a final status that arrives during the grace still decides
    // the outcome instead of being reported as a timeout.
    if (status != "pending") break;
    if (schedule.expiredAt(now)) {
      return util::fail(util::errorf("build {} is still pending after {}",
                                     util::terminalSafe(buildID), util::compactDuration(timeout)));
    }
    pause(schedule.pauseAt(now), calls);
    // A pause cut short by Ctrl+C looks like a finished one, so the flag is tested before the next
    // request is made.
    if (calls.interrupted())
      return stopped(util::errorf("build status check failed: {}", util::ErrInterrupted));
  }
  blankLine();
  if (successStatus(status)) {
    log->summary(logger::Level::Success, "Build {} is ready!", util::terminalSafe(buildID));
    return {};
  }
  log->error("Build {} has failed (status: {})", util::terminalSafe(buildID),
             util::terminalSafe(status));
  return util::fail(util::errorf("build {} failed with status: {}", util::terminalSafe(buildID),
                                 util::terminalSafe(status)));
}

std::unique_ptr<cli::Command> buildStatusCmd(std::shared_ptr<Platform> platform) {
  auto cmd = std::make_unique<cli::Command>(
      "status", "Check the processing status of a build (optionally poll until done)",
      "Check the current status of a build on the Orvak platform.\n\n"
      "Without --poll the command prints the current status once and exits.\n\n"
      "With --poll the command keeps checking every --interval seconds while the\n"
      "status is \"pending\", then exits with code 0 on success or 1 otherwise.\n"
      "This is useful in CI/CD pipelines.\n\n"
      "Continues polling: \"pending\"\n"
      "Success (exit 0):  \"ready\", \"success\", \"complete\"\n"
      "Failure (exit 1):  any other status\n\n"
      "Examples:\n"
      "  orvak builds status --game-id 550e8400-e29b-41d4-a716-446655440000 --build-id "
      "4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77\n"
      "  orvak builds status --game-id 550e8400-e29b-41d4-a716-446655440000 --build-id "
      "4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77 --poll\n"
      "  orvak builds status --game-id 550e8400-e29b-41d4-a716-446655440000 --build-id "
      "4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77 --poll "
      "--interval 5");
  cmd->silenceUsage = true;
  struct Values {
    std::string gameID, buildID;
    bool poll = false;
    int64_t interval = 10;
    std::chrono::nanoseconds timeout{0};
  };
  // The flags write into these values through raw pointers, and both the unanswered document and
  // the run handler read them later; the shared pointer keeps them alive for all of these after
  // this function returns.
  auto v = std::make_shared<Values>();
  cli::Flag& gameID = cmd->textFlag(
      "game-id", &v->gameID,
      "Game ID — the identifier for the game version on the Orvak platform (NOT a Build ID)");
  gameID.required = true;
  gameIDFromProjectFile(gameID);
  cmd->textFlag("build-id", &v->buildID,
                "Build ID to check (returned by `orvak builds upload` or `orvak builds list`)")
      .required = true;
  cmd->boolFlag("poll", &v->poll,
                "After upload, poll build status every --interval seconds while status is "
                "\"pending\", then exit 0 "
                "on success or 1 on failure");
  cmd->intFlag("interval", &v->interval, 10, "Polling interval in seconds (used with --poll)")
      .minimum = 0;
  cmd->durationFlag("poll-timeout", &v->timeout, kPollTimeoutHelp);
  auto output = addOutputFlag(*cmd);
  // Without an answer, the build asked for with its status unknown; else the last answer, also
  // when its status is a failure.
  output->setUnanswered([v] { return unansweredBuildDocument(v->gameID, v->buildID); });
  cmd->run = [platform, v, output](const std::vector<std::string>&) {
    std::optional<builds::Build> last;
    auto status =
        checkBuildStatus(*platform, v->gameID, v->buildID, v->poll, v->interval, v->timeout, &last);
    // Set whatever the returned status is, so a failed build or a timeout still reports the last
    // build seen. If no ask was answered, `last` is empty and the document given to setUnanswered
    // stands.
    if (last) output->setResult(buildDocument(*last, v->gameID));
    return status;
  };
  return cmd;
}

}  // namespace orvak::commands
