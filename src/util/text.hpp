#pragma once
// Text forms used by the tool's messages: quoting with escapes (the "%q" form), durations such
// as 4s, 1m30s or 2h0m5s, and lists written in square brackets.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orvak::util {

// The text in double quotes; a double quote or backslash gets a backslash before it, control
// and other non-printable characters are written as escapes (\n, \t, \x00, \u00a0, ...), and
// bytes that are not valid UTF-8 as \xNN.
std::string quote(std::string_view text);

// Text from outside the tool (the platform's answers, names read from the disk) in a form that is
// safe to show on a terminal: control characters (below 0x20, 0x7f and U+0080-U+009F) and so
// every escape sequence are written as escapes (\x1b, \n, \r, \t, \x00, \u009b, ...), and so are
// the invisible characters that reorder or hide text (the bidirectional controls U+202A-U+202E
// and U+2066-U+2069, U+200B, U+200E, U+200F, U+2028, U+2029, U+FEFF, tags: \u202e,
// \U000e0041); bytes that are not valid UTF-8 as \xNN; everything else, emoji and the
// zero-width joiners included, is left as it is.
std::string terminalSafe(std::string_view text);

// True when every byte belongs to a valid UTF-8 sequence.
bool isValidUtf8(std::string_view text);

// At most the first 1,024 bytes of a long text (never half a UTF-8 sequence), followed by
// "… (N bytes)" with N the whole text's length; a shorter text as it is.
std::string truncatedText(std::string_view text);
inline constexpr size_t kTruncatedTextBytes = 1024;

// A duration in the short form: "0s", "1.5s", "250ms", "45s", "1m30s", "2h0m5s".
std::string formatDuration(std::chrono::nanoseconds d);

// Rounds to the nearest whole second, halves away from zero.
std::chrono::seconds roundToSeconds(std::chrono::nanoseconds d);

// Elements in square brackets separated by single blanks: "[a b c]".
std::string bracketList(const std::vector<std::string>& items);

// Whether the text holds a control character: a byte below 0x20, or 0x7f.
bool hasControlCharacter(std::string_view text);

// Lower-cases ASCII letters.
std::string asciiLower(std::string_view text);
// Whether two texts are equal when ASCII letters are compared without regard to case.
bool asciiEqualFold(std::string_view a, std::string_view b);

}  // namespace orvak::util
