#include "commands/cli_echo.hpp"

#include <vector>

#include <fmt/format.h>

#include "commands/upload_fields.hpp"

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

// The length of a control character at `i`: 1 for a C0 control or DEL, 2 for a C1 control
// (U+0080 to U+009F, 0xC2 0x80-0x9F in UTF-8), 0 for anything else. These act on a terminal.
size_t controlAt(std::string_view value, size_t i) {
  auto b = static_cast<unsigned char>(value[i]);
  if (b < 0x20 || b == 0x7f) return 1;
  if (b == 0xc2 && i + 1 < value.size()) {
    auto next = static_cast<unsigned char>(value[i + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

bool hasControlCharacter(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (controlAt(value, i) > 0) return true;
  }
  return false;
}

#ifdef _WIN32
constexpr const char* kContinuation = " `\n  ";
std::string shellQuote(std::string_view value) {
  return powerShellQuote(value);
}
#else
constexpr const char* kContinuation = " \\\n  ";
std::string shellQuote(std::string_view value) {
  return posixShellQuote(value);
}
#endif

}  // namespace

std::string posixShellQuote(std::string_view value) {
  if (isPlain(value, "-_./:=@,+")) return std::string(value);
  // A value with control characters is written in ANSI-C quotes ($'...', bash and zsh), so
  // nothing of it acts on the terminal that shows the line, and it still pastes exactly.
  if (hasControlCharacter(value)) {
    std::string out = "$'";
    for (size_t i = 0; i < value.size();) {
      size_t n = controlAt(value, i);
      for (size_t k = 0; k < n; ++k)
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(value[i + k]));
      if (n > 0) {
        i += n;
        continue;
      }
      if (value[i] == '\\' || value[i] == '\'') out += '\\';
      out += value[i++];
    }
    out += '\'';
    return out;
  }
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
  // A value with control characters is written in double quotes, each control byte as a
  // [char] subexpression, so nothing of it acts on the console that shows the line.
  if (hasControlCharacter(value)) {
    static constexpr std::string_view kSpecial[] = {"\"", "`", "$", "\u201c", "\u201d", "\u201e"};
    std::string out = "\"";
    for (size_t i = 0; i < value.size();) {
      if (size_t n = controlAt(value, i); n > 0) {
        auto code = static_cast<unsigned char>(value[i + n - 1]);  // the C1 code is its second byte
        out += fmt::format("$([char]0x{:02x})", code);
        i += n;
        continue;
      }
      bool escaped = false;
      for (std::string_view special : kSpecial) {
        if (value.substr(i, special.size()) == special) {
          out += '`';
          out.append(special);
          i += special.size();
          escaped = true;
          break;
        }
      }
      if (!escaped) out += value[i++];
    }
    out += '"';
    return out;
  }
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

namespace {

std::vector<std::string> commandPieces(const builds::BuildUpload& request) {
  std::vector<std::string> pieces;
  pieces.push_back("orvak builds upload");
  for (const UploadField& field : uploadFields()) {
    const std::string& value = request.*field.value;
    if (field.echo == Shown::Always || (field.echo == Shown::WhenSet && !value.empty()))
      pieces.push_back(fmt::format("--{} {}", field.flag, shellQuote(value)));
  }
  for (const std::string& pattern : request.exclude)
    pieces.push_back("--exclude " + shellQuote(pattern));
  for (const UploadSwitch& row : uploadSwitches()) {
    if (request.*row.value) pieces.push_back(fmt::format("--{}", row.flag));
  }
  pieces.push_back("--no-interactive");
  return pieces;
}

}  // namespace

std::string generateCLICommand(const builds::BuildUpload& request) {
  const std::vector<std::string> pieces = commandPieces(request);
  std::string command;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) command += kContinuation;
    command += pieces[i];
  }
  return command;
}

std::string resumeCommand(const builds::BuildUpload& request,
                          const std::vector<std::string>& runFlags) {
  std::string command;
  for (const std::string& piece : commandPieces(request)) command += piece + " ";
  for (const std::string& flag : runFlags) command += flag + " ";
  return command + "--resume";
}

}  // namespace orvak::commands
