#pragma once
// A file that grows by appends only, such as a journal: each append is one write at the end,
// which reaches the operating system at once (a killed process loses nothing it appended);
// `sync` waits until what was appended is on the disk (a power cut loses nothing synced).

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace orvak::util {

class AppendFile {
 public:
  // Opens the file at `path` for appending, creating it with `mode` when missing (its folder's
  // entry then reaches the disk too, so the new file survives a power cut).
  static Result<AppendFile> open(const std::string& path, unsigned mode);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  Status append(std::string_view text);
  Status sync();
  const std::string& path() const { return path_; }

 private:
  AppendFile(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_ = -1;
  std::string path_;
};

}  // namespace orvak::util
