#include "upload/upload_names.hpp"

#include <map>

#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {

util::Status checkUploadName(const std::string& relativePath) {
  if (!util::isPathSeparator('\\') && relativePath.find('\\') != std::string::npos) {
    return util::fail(
        util::errorf("file name '{}' holds a backslash, which the platform reads as a folder "
                     "separator: rename the file",
                     util::terminalSafe(relativePath)));
  }
  if (!util::isValidUtf8(relativePath)) {
    return util::fail(
        util::errorf("file name '{}' is not valid UTF-8 (shown with its bytes escaped), and the "
                     "platform records only Unicode "
                     "names: rename the file",
                     util::terminalSafe(relativePath)));
  }
  return {};
}

std::optional<std::pair<size_t, size_t>> findSamePaths(const std::vector<std::string>& paths) {
  std::map<std::string_view, size_t> seen;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto [it, inserted] = seen.emplace(paths[i], i);
    if (!inserted) return std::make_pair(it->second, i);
  }
  return std::nullopt;
}

util::Status checkDistinctPaths(const std::vector<UploadFile>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(f.relativePath);
  auto same = findSamePaths(paths);
  if (!same) return {};
  return util::fail(
      util::errorf("files '{}' and '{}' would both be uploaded as '{}': rename one of them",
                   util::terminalSafe(files[same->first].localPath),
                   util::terminalSafe(files[same->second].localPath),
                   util::terminalSafe(files[same->first].relativePath)));
}

}  // namespace orvak::upload
