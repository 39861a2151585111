/*
 * Vets the executable path of a build before it is accepted. checkExecPath normalizes the path
 * once and passes that form through the checks in turn: containment, presence on disk, launcher
 * extension, exclude patterns. The first failure ends the chain, and success returns the
 * normalized path rather than the caller's text.
 */
#include "upload/exec_path_validate.hpp"

#include <algorithm>

#include "util/fs.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

// The executable must lie inside the build: a path that climbs out with ".." would name a file
// that is never uploaded (and an entry outside the build's own folder).
util::Status checkInsideBuild(const std::string& localDirectory, const std::string& execPath) {
  std::string joined = util::joinPath(localDirectory, execPath);
  auto inside = util::relativePath(util::cleanPath(localDirectory), joined);
  // The separator belongs to the prefix test: a name such as "..data/game.exe" starts with two
  // dots yet lies inside the build. A path for which no relative form can be made counts as
  // outside.
  if (!inside || *inside == ".." || inside->starts_with(std::string("..") + util::kPathSeparator)) {
    return util::fail(util::errorf("exec-path {} leads outside local-directory {} (full path: {})",
                                   util::quote(execPath), util::quote(localDirectory),
                                   util::terminalSafe(joined)));
  }
  // The containment test comes first, so a path that leads outside is refused without being looked
  // up on disk.
  auto st = util::statPath(joined);
  if (!st) {
    if (util::isNotExist(st.error())) {
      return util::fail(util::errorf(
          "exec-path {} does not exist inside local-directory {}\n  Full path "
          "checked: {}\n  Make sure exec-path is "
          "relative to --local-directory (e.g. game.exe or bin/game.exe)",
          util::quote(execPath), util::quote(localDirectory), util::terminalSafe(joined)));
    }
    // Other lookup failures keep their own cause, so they are not reported as a missing file.
    return util::fail(
        util::errorf("failed to check exec-path {}: {}", util::quote(joined), st.error()));
  }
  if (st->isDir()) {
    return util::fail(
        util::errorf("exec-path {} resolves to a directory, not a file (full path: {})",
                     util::quote(execPath), util::terminalSafe(joined)));
  }
  return {};
}

// The build can't run without its executable, so no pattern may take it.
util::Status checkNotExcluded(const std::string& execPath, const util::GlobSet& exclude,
                              const PatternSource& sourceOf) {
  // Named below the local directory as the scan names the build's files.
  std::string path = execPath;
  // Replaced on every platform, so "bin\game.exe" is matched as "bin/game.exe".
  std::replace(path.begin(), path.end(), '\\', '/');
  auto pattern = exclude.matchFile(path);
  // This tests whether an index is present, not its value, so a match on pattern 0 still counts.
  if (!pattern) return {};
  const std::string& text = exclude.globs()[*pattern].text();
  return util::fail(util::errorf(
      "exec-path {} matches the exclude pattern {} (from {}); the executable is always uploaded",
      util::quote(execPath), util::quote(text), sourceOf(text)));
}

}  // namespace

bool hasWindowsLauncherExtension(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Cutting to the last element first keeps a dot in a folder name from counting: "v1.exe/game"
  // leaves "game", which has no extension and gives false.
  std::string last =
      p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string::npos) return false;
  // The last dot decides: "run.BAT" gives ".bat" and passes, "game.exe.txt" gives ".txt" and does
  // not.
  std::string ext = util::asciiLower(last.substr(dot));
  return ext == ".exe" || ext == ".cmd" || ext == ".bat";
}

std::string normalizeExecPath(const std::string& execPath) {
  if (execPath.empty()) return execPath;
  return util::toSlash(util::cleanPath(execPath));
}

util::Result<std::string> checkExecPath(const std::string& localDirectory,
                                        const std::string& execPath, const util::GlobSet& exclude,
                                        const PatternSource& sourceOf) {
  std::string normalized = normalizeExecPath(execPath);
  if (auto s = checkInsideBuild(localDirectory, normalized); !s) return util::fail(s.error());
  // Checked after the lookup, so a mistyped "game" that isn't there is reported as missing, not as
  // having the wrong ending.
  if (!hasWindowsLauncherExtension(normalized)) {
    return util::fail(
        util::errorf("exec-path {} must end with .exe, .cmd, or .bat", util::quote(normalized)));
  }
  if (auto s = checkNotExcluded(normalized, exclude, sourceOf); !s) return util::fail(s.error());
  return normalized;
}

}  // namespace orvak::upload
