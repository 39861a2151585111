#pragma once

namespace orvak::interactive {

// True when standard input can be examined and is a terminal (a character device that answers
// terminal requests): false for /dev/null, a pipe or a regular file.
bool IsInteractive();

}  // namespace orvak::interactive
