#pragma once
// Where the files of one upload go: the build, and the build's root folder name, sent with each
// file as its base path; and by when. The orchestrator fills it once and hands it down to the
// transfers.

#include <string>

#include "http/http_transport.hpp"

namespace orvak::upload {

struct UploadTarget {
  std::string buildId;
  std::string basePath;  // empty: each file's first path element (with a warning)
  // No storage request of the upload runs past it: each one's time limit is the storage
  // exchange limit or the time left, whichever is shorter. The drivers set it from the file's
  // and the directory's deadlines, so every call returns by itself.
  http::Clock::time_point deadline = http::Clock::time_point::max();
};

}  // namespace orvak::upload
