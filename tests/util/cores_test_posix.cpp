#include <sched.h>

#include <gtest/gtest.h>

#include "util/cores.hpp"

namespace orvak::util {
namespace {

// A thread confined to one core (as a `taskset` or a container's CPU set confines a process)
// counts one, whatever the machine has; let go again, it counts what it may use.
TEST(AvailableCores, FollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  const unsigned before = availableCores();
  EXPECT_EQ(before, static_cast<unsigned>(CPU_COUNT(&all)));

  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  EXPECT_EQ(availableCores(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(availableCores(), before);
}

}  // namespace
}  // namespace orvak::util
