/*
 * Decodes terminal input one byte at a time with a state machine. ground() handles bytes outside a
 * sequence; an ESC or a UTF-8 lead byte there moves the decoder into a state in which feed()
 * gathers the rest. The CSI and UTF-8 states share pending_, so entering either one resets it. An
 * empty result means that no key is finished yet, or that the byte was the LF of a CR LF.
 */
#include "interactive/key_decoder.hpp"

namespace orvak::interactive {
namespace {

constexpr unsigned char kEsc = 0x1b;
// Limit on the parameter bytes kept for one CSI sequence; one more ends it as Unknown, which
// bounds pending_.
constexpr size_t kMaxSequence = 16;

Key key(KeyKind kind) {
  return Key{kind, {}};
}

// Serves both the ESC [ and the ESC O forms, which share these final letters.
std::optional<Key> arrowOrHome(unsigned char final) {
  switch (final) {
    case 'A':
      return key(KeyKind::Up);
    case 'B':
      return key(KeyKind::Down);
    case 'C':
      return key(KeyKind::Right);
    case 'D':
      return key(KeyKind::Left);
    case 'H':
      return key(KeyKind::Home);
    case 'F':
      return key(KeyKind::End);
    default:
      return key(KeyKind::Unknown);
  }
}

// The code point of a complete UTF-8 sequence, or -1 when it is overlong, a surrogate or out
// of range.
long decodeUtf8(const std::string& bytes) {
  auto b0 = static_cast<unsigned char>(bytes[0]);
  // The mask strips the length marker from the lead byte, then each further byte adds six bits: C3
  // A9 gives 0x03 << 6 | 0x29 = 0xE9. Needs two to four bytes.
  long cp = bytes.size() == 2 ? (b0 & 0x1f) : bytes.size() == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (size_t i = 1; i < bytes.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3f);
  }
  // Smallest code point by sequence length: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes require, so it is overlong.
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[bytes.size()] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
  return cp;
}

}  // namespace

std::optional<Key> KeyDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::Ground:
      return ground(byte);

    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        pending_.clear();
        return std::nullopt;
      }
      if (byte == 'O') {
        state_ = State::Ss3;
        return std::nullopt;
      }
      // A lone Escape (or Alt with a key): the Escape is dropped, the byte counts on its own.
      state_ = State::Ground;
      // state_ is reset before this call because ground() may enter a new state itself, as a
      // second ESC does.
      return ground(byte);

    case State::Ss3:
      state_ = State::Ground;
      if (byte < 0x20) return ground(byte);
      return arrowOrHome(byte);

    case State::Csi:
      if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Ground;
        return csiFinal(byte);
      }
      if (byte >= 0x20 && byte <= 0x3f && pending_.size() < kMaxSequence) {
        pending_.push_back(static_cast<char>(byte));
        return std::nullopt;
      }
      state_ = State::Ground;
      // DEL and bytes from 0x80 up can't continue a CSI sequence, but may be a key or start a
      // UTF-8 character, so they are decoded afresh like control bytes.
      if (byte < 0x20 || byte >= 0x7f) return ground(byte);
      return key(KeyKind::Unknown);

    case State::Utf8:
      if ((byte & 0xc0) == 0x80) {
        pending_.push_back(static_cast<char>(byte));
        if (--utf8Missing_ > 0) return std::nullopt;
        state_ = State::Ground;
        // Until here only the top two bits of the continuation bytes were checked; overlong forms
        // and surrogates show up once the value is known.
        if (decodeUtf8(pending_) < 0) return key(KeyKind::Unknown);
        return Key{KeyKind::Char, pending_};
      }
      // A broken sequence is dropped; the byte counts on its own.
      state_ = State::Ground;
      return ground(byte);
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::ground(unsigned char byte) {
  bool wasCR = lastWasCR_;
  // Updated for each byte that comes through here, so only an LF directly after a CR is absorbed;
  // LF LF still gives two Enters.
  lastWasCR_ = byte == '\r';
  switch (byte) {
    case '\r':
      return key(KeyKind::Enter);
    case '\n':
      if (wasCR) return std::nullopt;  // CR LF is one Enter
      return key(KeyKind::Enter);
    case 0x7f:
    case 0x08:
      return key(KeyKind::Backspace);
    case 0x01:
      return key(KeyKind::Home);
    case 0x05:
      return key(KeyKind::End);
    case 0x15:
      return key(KeyKind::KillLine);
    case 0x03:
      return key(KeyKind::Interrupt);
    case 0x04:
      return key(KeyKind::EndOfInput);
    case kEsc:
      state_ = State::Escape;
      return std::nullopt;
    default:
      break;
  }
  if (byte < 0x20) return key(KeyKind::Unknown);
  if (byte < 0x80) return Key{KeyKind::Char, std::string(1, static_cast<char>(byte))};
  // 0x80 to 0xc1 and 0xf5 upwards can't begin valid UTF-8: they are continuation bytes, overlong
  // two-byte leads or leads beyond 0x10ffff.
  int missing = byte >= 0xc2 && byte <= 0xdf   ? 1
                : byte >= 0xe0 && byte <= 0xef ? 2
                : byte >= 0xf0 && byte <= 0xf4 ? 3
                                               : 0;
  if (missing == 0) return key(KeyKind::Unknown);
  state_ = State::Utf8;
  utf8Missing_ = missing;
  pending_.assign(1, static_cast<char>(byte));
  return std::nullopt;
}

std::optional<Key> KeyDecoder::csiFinal(unsigned char final) const {
  if (final != '~') {
    // ESC [ 1 ; 5 A (an arrow with a modifier) still moves.
    return arrowOrHome(final);
  }
  // Only the first parameter decides: "3;5" gives "3", so Delete with a modifier is still Delete.
  // Without a ';', find() returns npos and substr() takes everything.
  std::string first = pending_.substr(0, pending_.find(';'));
  if (first == "1" || first == "7") return key(KeyKind::Home);
  if (first == "4" || first == "8") return key(KeyKind::End);
  if (first == "3") return key(KeyKind::Delete);
  return key(KeyKind::Unknown);
}

}  // namespace orvak::interactive
