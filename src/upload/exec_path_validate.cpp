#include "upload/exec_path_validate.hpp"

#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {

bool hasWindowsLauncherExtension(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string last =
      p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = util::asciiLower(last.substr(dot));
  return ext == ".exe" || ext == ".cmd" || ext == ".bat";
}

std::string NormalizeExecPath(const std::string& execPath) {
  if (execPath.empty()) return execPath;
  return util::toSlash(util::cleanPath(execPath));
}

util::Status ValidateWindowsExecPath(const std::string& execPath) {
  if (hasWindowsLauncherExtension(execPath)) return {};
  return util::fail(
      util::errorf("exec-path {} must end with .exe, .cmd, or .bat", util::quote(execPath)));
}

}  // namespace orvak::upload
