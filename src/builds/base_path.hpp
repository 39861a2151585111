#pragma once
// The root folder of an uploaded build, named after its local directory.

#include <string>

namespace orvak::builds {

// The build's root folder name from the local directory: its last element, or the last element
// of the absolute directory for "."; "build" when nothing is left.
std::string deriveBasePath(const std::string& localDirectory);

}  // namespace orvak::builds
