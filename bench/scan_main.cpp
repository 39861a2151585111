// Scans a build directory the way an upload does (walk, filters, CRC-64/NVME of every byte) and
// prints the totals; the benchmark times it against `cat` of the same bytes.
#include <cstdio>

#include "config/config.hpp"
#include "upload/file_uploader.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_scan DIRECTORY\n");
    return 2;
  }
  auto cfg = std::make_shared<orvak::config::Config>(orvak::config::defaultConfig());
  orvak::upload::FileUploader uploader(
      std::make_shared<orvak::platform::Client>(cfg, orvak::logger::silentLogger()), cfg);
  auto files = uploader.scanDirectory(argv[1]);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().message().c_str());
    return 1;
  }
  return 0;
}
