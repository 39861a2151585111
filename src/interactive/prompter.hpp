#pragma once
// The questions of the interactive upload flow, one operation per question. Each returns the
// answer, or the prompt library's error unchanged (an interrupt, a closed terminal).

#include <string>

#include "builds/records.hpp"
#include "builds/service.hpp"
#include "interactive/prompt_ui.hpp"
#include "util/error.hpp"

namespace orvak::interactive {

// The game has no build with a usable version to base a minor build on; message
// "no builds found for game". Test with err.is(ErrNoBuildsForGame).
extern const util::Error ErrNoBuildsForGame;

// The major version of a version text: its first dot-separated piece followed by ".0.0"
// ("1.2.3" -> "1.0.0", "01.5" -> "01.0.0"); empty when that piece is empty or not all digits.
std::string extractMajorVersion(const std::string& version);

// The build a minor build is based on: its ID and its version.
struct MajorBuild {
  std::string id;
  std::string version;
};

// Whether a build of this status can't be the base of anything: every status but those of a
// build that is ready ("ready", "success", "complete") or still on its way ("pending",
// "uploading", or none given).
bool buildFailed(const std::string& status);

// Whether the lines that tell what the flow is doing ("Fetching available major versions...")
// are printed; the prompts, their warnings and their errors always are. Hidden in quiet mode.
enum class StepLines { Shown, Hidden };

class Prompter {
 public:
  // Both are borrowed and must outlive the Prompter; the service is used only to list builds.
  Prompter(builds::Service& buildsService, PromptUI& ui, StepLines steps = StepLines::Shown);

  util::Result<std::string> promptGameID();
  util::Result<builds::BuildCreationType> promptBuildCreationType();
  // Picking "major" shows a warning and asks for confirmation; declining asks again.
  util::Result<builds::BuildType> promptBuildType();
  // Lists the game's builds newest first and offers one option per major version; returns the
  // newest build of the chosen major version that did not fail (the newest of all when every
  // one failed). Fails wrapping ErrNoBuildsForGame when the game has no builds or none with a
  // usable version.
  util::Result<MajorBuild> promptMajorVersion(const std::string& gameID);
  util::Result<bool> promptSwitchToMajorBuild();
  util::Result<std::string> promptGameVersion();
  util::Result<std::string> promptSDKVersion();
  util::Result<std::string> promptLocalDirectory();
  // Asks again until the answer names an existing file inside localDirectory (any answer is
  // taken when localDirectory is empty); returns the answer as typed.
  util::Result<std::string> promptExecPath(const std::string& localDirectory);
  util::Result<std::string> promptChangesDescription();
  util::Result<bool> promptConfirmUpload();
  // An unfinished upload of the chosen folder exists: continue it rather than start anew?
  util::Result<bool> promptContinueUpload(std::string_view buildID, int64_t filesStored,
                                          int64_t filesTotal);

 private:
  builds::Service& buildsService_;
  PromptUI& ui_;
  StepLines steps_;
};

}  // namespace orvak::interactive
