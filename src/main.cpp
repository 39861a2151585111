/*
 * Hands the arguments to runMain and returns its result as exit status.
 */
#include "commands/root.hpp"

int main(int argc, char** argv) {
  return orvak::commands::runMain(argc, argv);
}
