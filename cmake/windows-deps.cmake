# The header-only libraries of the Windows build, taken from the build machine's Debian
# packages (nlohmann-json3-dev, libcli11-dev, libfmt-dev). Each is exposed
# through a folder of its own in the build tree, so the cross compiler never searches
# /usr/include, where the Linux system headers live.
set(ORVAK_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/windows-deps/include)
file(MAKE_DIRECTORY ${ORVAK_WINDOWS_DEPS})

foreach(entry nlohmann CLI fmt)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing; run 'make setup' as root")
  endif()
  if(NOT EXISTS ${ORVAK_WINDOWS_DEPS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${ORVAK_WINDOWS_DEPS}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(orvak_windows_deps INTERFACE)
target_include_directories(orvak_windows_deps SYSTEM INTERFACE ${ORVAK_WINDOWS_DEPS})

add_library(nlohmann_json::nlohmann_json ALIAS orvak_windows_deps)
add_library(CLI11::CLI11 ALIAS orvak_windows_deps)

# fmt without its compiled library: the whole of it from the headers.
add_library(orvak_windows_fmt INTERFACE)
target_link_libraries(orvak_windows_fmt INTERFACE orvak_windows_deps)
target_compile_definitions(orvak_windows_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS orvak_windows_fmt)
