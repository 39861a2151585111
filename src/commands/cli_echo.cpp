#include "commands/cli_echo.hpp"

#include <vector>

namespace orvak::commands {
namespace {

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when the value is not empty and every byte is a letter, a digit or one of `extra`.
bool isPlain(std::string_view value, std::string_view extra) {
  if (value.empty()) return false;
  for (char c : value) {
    if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

#ifdef _WIN32
constexpr const char* kContinuation = " `\n  ";
std::string shellQuote(std::string_view value) { return powerShellQuote(value); }
#else
constexpr const char* kContinuation = " \\\n  ";
std::string shellQuote(std::string_view value) { return posixShellQuote(value); }
#endif

}  // namespace

std::string posixShellQuote(std::string_view value) {
  if (isPlain(value, "-_./:=@,+")) return std::string(value);
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string powerShellQuote(std::string_view value) {
  if (isPlain(value, "-_./:")) return std::string(value);
  // PowerShell ends a single-quoted string at any of these; doubled, each stands for itself.
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201a", "\u201b"};
  std::string out = "'";
  for (size_t i = 0; i < value.size();) {
    bool quoted = false;
    for (std::string_view q : kQuotes) {
      if (value.substr(i, q.size()) == q) {
        out.append(q);
        out.append(q);
        i += q.size();
        quoted = true;
        break;
      }
    }
    if (!quoted) out += value[i++];
  }
  out += '\'';
  return out;
}

std::string generateCLICommand(const std::string& gameVersionID, const std::string& buildType,
                               const std::string& buildCreationType, const std::string& gameVersion,
                               const std::string& sdkVersion, const std::string& majorBuildID,
                               const std::string& baseBuildID, const std::string& execPath,
                               const std::string& localDirectory,
                               const std::string& changesDescription, bool skipFileRegistration) {
  std::vector<std::string> pieces;
  pieces.push_back("orvak builds upload");
  auto flag = [&pieces](const char* name, const std::string& value) {
    pieces.push_back(std::string(name) + " " + shellQuote(value));
  };
  flag("--game-id", gameVersionID);
  flag("--build-type", buildType);
  flag("--build-creation-type", buildCreationType);
  flag("--game-version", gameVersion);
  if (!sdkVersion.empty()) flag("--sdk-version", sdkVersion);
  if (!majorBuildID.empty()) flag("--major-build-id", majorBuildID);
  if (!baseBuildID.empty()) flag("--base-build-id", baseBuildID);
  flag("--exec-path", execPath);
  flag("--local-directory", localDirectory);
  if (!changesDescription.empty()) flag("--changes-description", changesDescription);
  if (skipFileRegistration) pieces.push_back("--skip-file-registration");
  pieces.push_back("--no-interactive");

  std::string command;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) command += kContinuation;
    command += pieces[i];
  }
  return command;
}

}  // namespace orvak::commands
