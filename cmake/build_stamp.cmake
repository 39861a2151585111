# orvak_build_stamp(<target> <source dir>): adds to <target> what `orvak version` tells of the
# build (the commit, the date): a source written at every build by build_info.cmake, changed only
# with them, and compiled on its own, outside the batches of the unity build.
function(orvak_build_stamp target source_dir)
  set(stamp ${CMAKE_BINARY_DIR}/generated/build_stamp.cpp)
  add_custom_target(orvak_build_stamp
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source_dir} -DOUTPUT=${stamp}
            -P ${source_dir}/cmake/build_info.cmake
    BYPRODUCTS ${stamp}
    VERBATIM)
  set_source_files_properties(${stamp} PROPERTIES GENERATED TRUE
                              SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${stamp})
  add_dependencies(${target} orvak_build_stamp)
endfunction()
