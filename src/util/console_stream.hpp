#pragma once
// The platform's part of the standard streams (console_posix.cpp, console_windows.cpp): one
// write of the whole text to a stream, as it is. console.cpp puts any overlay around it.

#include <string_view>

namespace orvak::util {

enum class StdStream { Out, Err };

void writeStream(StdStream stream, std::string_view text);

}  // namespace orvak::util
