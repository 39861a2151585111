#pragma once

#include <string>

namespace orvak::testing {

// A directory under /tmp (the user's temporary folder on Windows) removed with everything in it
// when the object goes. Paths use the platform's separator.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `relative` ("a/b.txt") inside the directory.
  std::string at(const std::string& relative) const;
  // Writes a file (creating its folders) and returns its path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  void mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace orvak::testing
