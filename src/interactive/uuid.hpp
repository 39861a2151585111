#pragma once

#include <string_view>

namespace orvak::interactive {

// True for an 8-4-4-4-12 hexadecimal text (either case, surrounding white space allowed); the
// version and variant digits are not checked.
bool IsValidUUID(std::string_view text);

}  // namespace orvak::interactive
