#pragma once
// The values of one `builds upload` run: the upload itself (the record every later step reads,
// filled by the flag parser, then by the project defaults and, on a terminal, by the
// interactive flow) and the switches that steer the run around it.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "builds/build_upload.hpp"

namespace orvak::commands {

struct UploadFlags {
  builds::BuildUpload upload;               // the text fields (upload_fields.hpp) and below
  bool noInteractive = false;               // --no-interactive
  bool dryRun = false;                      // --dry-run
  bool poll = false;                        // --poll
  int64_t intervalSecs = 10;                // --interval
  std::chrono::nanoseconds pollTimeout{0};  // --poll-timeout; zero: no limit
  std::vector<std::string> exclude;         // --exclude, each time given
  // The project file's "exclude" list and the file itself, when one was read.
  std::vector<std::string> projectExclude;
  std::string projectFile;
};

}  // namespace orvak::commands
