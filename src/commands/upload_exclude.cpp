/*
 * Merges the flag and project exclude lists into one, then parses the result twice over: pattern
 * by pattern, to tell which one failed, and as a whole for the returned set.
 */
#include "commands/upload_exclude.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace orvak::commands {
std::string patternSource(const UploadFlags& flags, std::string_view pattern) {
  // The flags are searched first, so a pattern given in both places is reported as --exclude.
  if (std::find(flags.exclude.begin(), flags.exclude.end(), pattern) != flags.exclude.end())
    return "--exclude";
  return flags.projectFile;
}

std::vector<std::string> excludePatterns(const UploadFlags& flags) {
  std::vector<std::string> out;
  for (const auto* list : {&flags.exclude, &flags.projectExclude}) {
    for (const std::string& pattern : *list) {
      // Repeats inside one list go too: flags a, b, a and project b, c give a, b, c.
      if (std::find(out.begin(), out.end(), pattern) == out.end()) out.push_back(pattern);
    }
  }
  return out;
}

util::Result<util::GlobSet> parseExcludes(const UploadFlags& flags) {
  for (const std::string& pattern : excludePatterns(flags)) {
    if (auto glob = util::Glob::parse(pattern); !glob) {
      return util::fail(util::errorf("invalid exclude pattern {} (from {}): {}",
                                     util::quote(pattern), patternSource(flags, pattern),
                                     glob.error()));
    }
  }
  return util::GlobSet::parse(excludePatterns(flags));
}

}  // namespace orvak::commands
