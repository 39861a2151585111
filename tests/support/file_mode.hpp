#pragma once

#include <string>

namespace orvak::testing {

// Checks (as a non-fatal expectation) that the file or folder at `path` has the permissions
// `mode` (0600, 0755, ...). Windows keeps only one of them: the owner's write bit, as the
// absence of the read-only attribute, which is what is checked there.
void expectFileMode(const std::string& path, unsigned mode);

}  // namespace orvak::testing
