// Writes the manual page orvak.1 from the command tree: orvak_manpage FILE
#include <cstdio>
#include <fstream>

#include "commands/root.hpp"
#include "man_page.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvak_manpage FILE\n");
    return 2;
  }
  orvak::commands::GlobalFlags globals;
  auto root = orvak::commands::rootCommand(globals);
  std::string page = orvak::man::manPage(*root, orvak::commands::kVersion);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << page;
  // Closing flushes what is still buffered, and a failed open, write or flush leaves the stream in
  // a failed state, so the one test below catches a bad path and a full disk alike.
  out.close();
  if (!out) {
    std::fprintf(stderr, "Error: failed to write the manual page %s\n", argv[1]);
    return 1;
  }
  return 0;
}
