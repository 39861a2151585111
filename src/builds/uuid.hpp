#pragma once

#include <string_view>

namespace orvak::builds {

// True for an 8-4-4-4-12 hexadecimal text (either case, surrounding white space allowed); the
// version and variant digits are not checked.
bool isValidUUID(std::string_view text);

}  // namespace orvak::builds
