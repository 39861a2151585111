#pragma once
// Text turned into roff, the language of manual pages.

#include <string>
#include <string_view>

namespace orvak::man {

// Text escaped for roff: backslashes, hyphens (as \- so that an option copied from the page
// works), a leading dot or apostrophe (which would start a request), and every character
// beyond ASCII as \[uXXXX] (so the page renders the same in any locale). Bytes that are not
// UTF-8 become "?".
std::string escape(std::string_view text);

// A help text as roff paragraphs. A blank line starts a paragraph; a line starting with "• " or
// "- " is a bullet; indented lines are kept line by line (examples, numbered details); a line
// ending in a colon, holding a run of spaces or shorter than a wrapped line ends its line;
// longer lines are prose wrapped by hand and flow together.
std::string helpToRoff(std::string_view help);

}  // namespace orvak::man
