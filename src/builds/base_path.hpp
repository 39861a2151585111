#pragma once
// The root folder of an uploaded build, named after its local directory.

#include <string>

namespace orvak::builds {

// The build's root folder name from the local directory: the last element of the cleaned path,
// or the last element of the absolute directory when the path ends in dot segments (".",
// "..", "sub/.."); "build" when nothing is left.
std::string deriveBasePath(const std::string& localDirectory);

}  // namespace orvak::builds
