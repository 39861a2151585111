/*
 * Refuses file names that cannot be uploaded as they are, and finds two files that would take the
 * same one. The name check looks at one path alone and stops at its first problem. The two list
 * checks share one template that takes a function from index to path, so plain strings and
 * UploadFile entries go through the same search.
 */
#include "upload/upload_names.hpp"

#include <string_view>
#include <unordered_map>

#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

// The first path (by index) that an earlier one repeats, with that earlier one's index. Hashed:
// a build of 100,000 files is checked without copying or ordering its paths.
template <typename PathAt>
std::optional<std::pair<size_t, size_t>> firstRepeat(size_t count, const PathAt& pathAt) {
  // The keys are views into the caller's strings, so pathAt must return references that stay valid
  // during the search; a returned copy would be gone while its key is still in use.
  std::unordered_map<std::string_view, size_t> seen;
  seen.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // For the paths a, b, a, b the emplace at index 2 fails and leaves the 0 stored for a, which
    // gives (0, 2).
    auto [it, inserted] = seen.emplace(pathAt(i), i);
    if (!inserted) return std::make_pair(it->second, i);
  }
  return std::nullopt;
}

}  // namespace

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
  // The written return type matters: without it the lambda would return a copy.
  return firstRepeat(paths.size(), [&paths](size_t i) -> const std::string& { return paths[i]; });
}

util::Status checkDistinctPaths(const std::vector<UploadFile>& files) {
  auto same = firstRepeat(
      files.size(), [&files](size_t i) -> const std::string& { return files[i].relativePath; });
  if (!same) return {};
  return util::fail(
      util::errorf("files '{}' and '{}' would both be uploaded as '{}': rename one of them",
                   util::terminalSafe(files[same->first].localPath),
                   util::terminalSafe(files[same->second].localPath),
                   util::terminalSafe(files[same->first].relativePath)));
}

}  // namespace orvak::upload
