# orvak_module(<name> [DEPENDS <module>...] [LIBS <library>...])
#
# The module in src/<name>/ as the static library orvak_<name>: every source of the folder, the
# POSIX backends (*_posix.cpp) on Linux and the Windows ones (*_windows.cpp) on Windows. A
# module sees the headers of the modules it DEPENDS on and nothing else of orvak;
# scripts/check-modules.sh reads these calls and fails the test run when a file includes a
# header of a module its own may not use. LIBS are the outside libraries its sources need.
function(orvak_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS;LIBS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(target orvak_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    set(scope PUBLIC)
  else()
    # Headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    set(scope INTERFACE)
  endif()
  foreach(dependency ${ARG_DEPENDS})
    target_link_libraries(${target} ${scope} orvak_${dependency})
  endforeach()
  target_link_libraries(${target} ${scope} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVAK_MODULES ${target})
endfunction()
