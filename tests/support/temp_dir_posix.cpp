/*
 * Creates the POSIX test directory with mkdtemp, which writes the unique name into the template.
 */
#include <stdexcept>

#include <stdlib.h>

#include "support/temp_dir.hpp"

namespace orvak::testing {

TempDir::TempDir() {
  std::string tmpl = "/tmp/orvak-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

}  // namespace orvak::testing
