#pragma once
// Turns the bytes a terminal sends in raw mode into keys: printable characters (UTF-8 too),
// Enter, Backspace, the arrows, Home and End in their ESC [ and ESC O forms, and the control
// keys the prompts react to.

#include <optional>
#include <string>

namespace orvak::interactive {

enum class KeyKind {
  Char,       // a printable character; Key::text holds its UTF-8 bytes
  Enter,      // CR or LF (CR LF counts once)
  Backspace,  // DEL or Ctrl+H
  Delete,     // ESC [ 3 ~
  Left,
  Right,
  Up,
  Down,
  Home,        // ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~, Ctrl+A
  End,         // ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~, Ctrl+E
  KillLine,    // Ctrl+U: erase from the start of the line to the cursor
  Interrupt,   // Ctrl+C
  EndOfInput,  // Ctrl+D
  Unknown,     // anything else; the prompts ignore it
};

struct Key {
  KeyKind kind = KeyKind::Unknown;
  std::string text;  // for KeyKind::Char

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Feeds one byte; returns a key when the byte completes one. A control byte that arrives in
  // the middle of an escape or UTF-8 sequence ends that sequence and counts on its own, so
  // Ctrl+C is never swallowed.
  std::optional<Key> feed(unsigned char byte);

 private:
  enum class State { Ground, Escape, Csi, Ss3, Utf8 };

  std::optional<Key> ground(unsigned char byte);
  std::optional<Key> csiFinal(unsigned char final) const;

  State state_ = State::Ground;
  std::string pending_;  // CSI parameters, or the UTF-8 bytes so far
  int utf8Missing_ = 0;
  bool lastWasCR_ = false;
};

}  // namespace orvak::interactive
