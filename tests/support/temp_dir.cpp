/*
 * Builds paths inside a test's directory, reads and writes files there, and removes the whole tree
 * at the end. Paths are kept as UTF-8 strings: at() joins a relative one to path_, which the
 * platform's constructor sets, and fsPath converts the result for each file operation.
 */
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/path.hpp"

namespace orvak::testing {
namespace {

// Paths are UTF-8 in the tool and its tests, on every platform.
std::filesystem::path fsPath(const std::string& utf8) {
  // Going through char8_t makes the path read the bytes as UTF-8, not in the Windows code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

TempDir::~TempDir() {
  // The error_code overloads report failures without throwing, as a destructor must not throw.
  std::error_code ec;
  // Restore permissions that a test took away (and read-only flags on Windows), so everything
  // can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           fsPath(path_), std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows links, so a link could alter a file outside the directory.
    if (it->is_symlink(ec)) continue;
    auto perms = it->is_directory(ec) ? std::filesystem::perms::owner_all
                                      : std::filesystem::perms::owner_write;
    std::filesystem::permissions(it->path(), perms, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(fsPath(path_), ec);
}

std::string TempDir::at(const std::string& relative) const {
  std::string native = relative;
  std::replace(native.begin(), native.end(), '/', util::kPathSeparator);
  return path_ + util::kPathSeparator + native;
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = fsPath(at(relative));
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps Windows from writing \n as \r\n, which would change sizes and checksums.
  std::ofstream out(p, std::ios::binary);
  out << content;
  return utf8Of(p);
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(fsPath(at(relative)), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDir::mkdir(const std::string& relative) const {
  std::filesystem::create_directories(fsPath(at(relative)));
}

}  // namespace orvak::testing
