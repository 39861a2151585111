#pragma once
// Whole-file writes that never leave a half-written file: the content goes to a temporary file
// beside the target, which then replaces the target in one rename.

#include <sys/types.h>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace orvak::util {

// Writes `content` to `path`. A new file gets `mode`; an existing file keeps its permissions
// when `keepExistingMode` is set, else it gets `mode` too. With `durable` the content reaches
// the disk before the rename (for files that must survive a crash, such as the configuration).
Status writeFileAtomic(const std::string& path, std::string_view content, mode_t mode,
                       bool keepExistingMode = false, bool durable = true);

}  // namespace orvak::util
