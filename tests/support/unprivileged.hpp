#pragma once
// Drops root's right to read anything while a test runs, so permission bits count (CI runs as
// root). POSIX only.

#ifndef _WIN32
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing {

class Unprivileged {
 public:
  Unprivileged() : wasRoot_(::geteuid() == 0) {
    if (wasRoot_) ok_ = ::seteuid(65534) == 0;
  }
  ~Unprivileged() {
    if (wasRoot_ && ok_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  bool ok() const { return ok_; }

 private:
  bool wasRoot_;
  bool ok_ = true;
};

}  // namespace testing
#endif
