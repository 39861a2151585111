#include "commands/upload_exclude.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace orvak::commands {
namespace {

// Where a pattern of the run was given: "--exclude" or the project file.
std::string sourceOf(const UploadFlags& flags, const std::string& pattern) {
  if (std::find(flags.exclude.begin(), flags.exclude.end(), pattern) != flags.exclude.end())
    return "--exclude";
  return flags.projectFile;
}

}  // namespace

std::vector<std::string> excludePatterns(const UploadFlags& flags) {
  std::vector<std::string> out;
  for (const auto* list : {&flags.exclude, &flags.projectExclude}) {
    for (const std::string& pattern : *list) {
      if (std::find(out.begin(), out.end(), pattern) == out.end()) out.push_back(pattern);
    }
  }
  return out;
}

util::Result<util::GlobSet> parseExcludes(const UploadFlags& flags) {
  for (const std::string& pattern : excludePatterns(flags)) {
    if (auto glob = util::Glob::parse(pattern); !glob) {
      return util::fail(util::errorf("invalid exclude pattern {} (from {}): {}",
                                     util::quote(pattern), sourceOf(flags, pattern), glob.error()));
    }
  }
  return util::GlobSet::parse(excludePatterns(flags));
}

util::Status checkExecNotExcluded(const UploadFlags& flags, const util::GlobSet& exclude) {
  // The executable is named below the local directory as the scan names the build's files.
  std::string path = flags.upload.ExecPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  auto pattern = exclude.matchFile(path);
  if (!pattern) return {};
  const std::string& text = exclude.globs()[*pattern].text();
  return util::fail(util::errorf(
      "exec-path {} matches the exclude pattern {} (from {}); the executable is always "
      "uploaded",
      util::quote(flags.upload.ExecPath), util::quote(text), sourceOf(flags, text)));
}

}  // namespace orvak::commands
