#pragma once
// The process's standard streams. Each call is one unbuffered write of the whole text, so lines
// written by different threads never mix within a line, and lines on the two streams keep the
// order in which they were written.

#include <string_view>

namespace orvak::util {

// Called once at start: a standard stream closed by its reader (as `orvak ... | head -1` does)
// never stops the process; writes to it are dropped and the run goes on. On POSIX systems this
// ignores SIGPIPE; Windows has no such signal.
void keepRunningWhenStreamsClose();

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// While standard output is kept for a document (a command's JSON answer to a script), the lines
// written with writeStdout go to standard error, and only writeDocument reaches standard output.
void keepStdoutForDocument(bool keep);
bool stdoutKeptForDocument();
void writeDocument(std::string_view text);

}  // namespace orvak::util
