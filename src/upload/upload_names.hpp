#pragma once
// The names scanned files get on the platform: what the platform can record, and that no two
// files get the same one.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "upload/upload_file.hpp"
#include "util/error.hpp"

namespace orvak::upload {

// Refuses a file whose relative path (in this system's separators) the platform would record
// differently: a backslash in a name where it is no separator (on the platform it would name a
// folder), or a name that is not valid UTF-8 (the platform's records carry Unicode names only).
util::Status checkUploadName(const std::string& relativePath);

// The indexes of the first two paths that are the same, if any.
std::optional<std::pair<size_t, size_t>> findSamePaths(const std::vector<std::string>& paths);

// Refuses a list in which two files have the same relative path, naming both local files.
util::Status checkDistinctPaths(const std::vector<UploadFile>& files);

}  // namespace orvak::upload
