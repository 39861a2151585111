// Scans a build directory the way an upload does (walk, filters, CRC-64/NVME of every byte) and
// prints the totals; the benchmark times it against `cat` of the same bytes.
#include <cstdio>

#include "upload/scanner.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_scan DIRECTORY\n");
    return 2;
  }
  auto files = orvak::upload::scanFiles(argv[1], orvak::upload::silentObserver());
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().message().c_str());
    return 1;
  }
  return 0;
}
