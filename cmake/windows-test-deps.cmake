# GoogleTest and the test servers for the Windows test programs. GoogleTest is built with the
# cross compiler from Debian's sources (googletest package, /usr/src/googletest). Debian's
# cpp-httplib is a library built for Linux, so the test servers' cpp-httplib interface comes from
# tests/support/windows/httplib.h (implemented in tests/support/httplib_server_windows.cpp). The
# targets carry the names the Linux build gets from find_package and pkg-config.
set(ORVAK_GOOGLETEST_SOURCE /usr/src/googletest)
if(NOT EXISTS ${ORVAK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${ORVAK_GOOGLETEST_SOURCE} is missing; run 'make setup' as root")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
# The Debian sources are built as they are, without this project's warning options.
set(ORVAK_SAVED_COMPILE_OPTIONS "")
get_directory_property(ORVAK_SAVED_COMPILE_OPTIONS COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${ORVAK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${ORVAK_SAVED_COMPILE_OPTIONS}")

foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

add_library(orvak_windows_httplib INTERFACE)
target_include_directories(orvak_windows_httplib INTERFACE ${CMAKE_SOURCE_DIR}/tests/support/windows)
target_link_libraries(orvak_windows_httplib INTERFACE ws2_32)
add_library(PkgConfig::HTTPLIB ALIAS orvak_windows_httplib)
