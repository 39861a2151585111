# Writes OUTPUT, the source of what `orvak version` tells of the build: the commit of SOURCE_DIR
# (with " (modified)" when tracked files differ from it) and the build date in UTC
# (SOURCE_DATE_EPOCH when set, for reproducible builds). Run at every build; the file is only
# rewritten when its text changes, so an unchanged tree recompiles nothing.
#   cmake -DSOURCE_DIR=<dir> -DOUTPUT=<file> -P build_info.cmake
find_package(Git QUIET)
set(commit "")
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE not_a_checkout ERROR_QUIET)
  # Only a checkout of this source tree itself, not one of a folder it happens to lie in.
  if(NOT not_a_checkout)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT not_a_checkout AND top STREQUAL source)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      set(commit "")
    else()
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain
                              --untracked-files=no
                      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT changes STREQUAL "")
        string(APPEND commit " (modified)")
      endif()
    endif()
  endif()
endif()

string(TIMESTAMP date "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH, when set, is the time taken

set(text "// Written by cmake/build_info.cmake at build time.
#include \"commands/build_info.hpp\"

namespace orvak::commands {

const char* const kBuildCommit = \"${commit}\";
const char* const kBuildDate = \"${date}\";

}  // namespace orvak::commands
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
