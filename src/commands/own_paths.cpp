/*
 * Gathers the paths of orvak's own configuration and joins them with the request's choices and the
 * upload state's folders into the rules of a scan.
 */
#include "commands/own_paths.hpp"

#include "config/settings.hpp"
#include "upload/upload_state.hpp"
#include "util/fs.hpp"
#include "util/home_dir.hpp"
#include "util/path.hpp"

namespace orvak::commands {

std::vector<std::string> ownConfigPaths() {
  const config::Settings& s = config::settings();
  std::string home = s.fileLocation.homeDir;
  // The home folder in the settings wins over the one looked up; when neither is known, .orvak is
  // left out.
  if (home.empty()) {
    if (auto found = util::homeDir()) home = *found;
  }
  std::vector<std::string> paths;
  // A path that can't be made absolute is kept as given. Duplicates stay, as when givenPath and
  // fileRead agree.
  auto add = [&paths](const std::string& path) {
    if (path.empty()) return;
    auto absolute = util::absolutePath(path);
    paths.push_back(absolute ? *absolute : path);
  };
  if (!home.empty()) add(util::joinPath(home, ".orvak"));
  add(s.fileLocation.givenPath);
  add(s.fileRead);
  return paths;
}

upload::ScanRules scanRules(const builds::BuildUpload& request, const util::GlobSet& exclude) {
  return upload::ScanRules{.exclude = exclude,
                           .includeHidden = request.includeHidden,
                           .ownPaths = ownConfigPaths(),
                           .statePaths = upload::stateDirCandidates()};
}

}  // namespace orvak::commands
