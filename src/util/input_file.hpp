#pragma once
// A regular file opened for reading, closed when the object goes.

#include <cstdint>
#include <string>

#include "util/error.hpp"

namespace orvak::util {

class InputFile {
 public:
  // Opens the file (following symbolic links). Anything but a regular file is refused with
  // "open <path>: not a regular file", so a named pipe can't block the caller.
  static Result<InputFile> open(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads up to `max` bytes at the current position; 0 at the end.
  Result<size_t> read(char* buffer, size_t max);
  // Reads up to `max` bytes at `offset`, without moving the position.
  Result<size_t> readAt(char* buffer, size_t max, int64_t offset);
  // The size when the file was opened.
  int64_t size() const { return size_; }
  // The size now.
  Result<int64_t> currentSize() const;
  const std::string& path() const { return path_; }

 private:
  InputFile(intptr_t handle, std::string path, int64_t size)
      : handle_(handle), path_(std::move(path)), size_(size) {}
  intptr_t handle_ = -1;
  std::string path_;
  int64_t size_ = 0;
};

}  // namespace orvak::util
