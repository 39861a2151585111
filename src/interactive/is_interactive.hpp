#pragma once

namespace orvak::interactive {

// True when standard input can be examined and is a terminal (a character device that answers
// terminal requests): false for /dev/null, a pipe or a regular file.
bool isInteractive();

// True when standard output is a terminal that can redraw a live display with escape
// sequences: not a pipe, a file or /dev/null, and TERM is not "dumb". On Windows a console
// whose virtual-terminal processing is on; it is turned on here when the console allows it.
bool outputIsLiveTerminal();

// Whether the terminal may show colour: NO_COLOR is unset or empty.
bool colorWanted();

}  // namespace orvak::interactive
