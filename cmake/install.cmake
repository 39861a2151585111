# orvak installed like any tool. `cmake --install` (make install) puts the executable in bin/
# and, on Linux, the completion scripts of bash, zsh and fish and the manual page under share/;
# `cpack` makes the Debian package (make package) of the same files, or on Windows the zip
# (make windows-package). The scripts and the page are generated at build time from the tool
# itself, so they always match it; a cross-build can't run the tool and has neither.
include(GNUInstallDirs)
# cmake --install and cpack install what is built and build nothing: the Makefile builds the
# target orvak_dist first, not every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-package.cmake)
  return()
endif()

install(TARGETS orvak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# build/completions/: one script per shell, from `orvak completion <shell>`. PowerShell's is not
# installed here; it goes into the Windows zip.
set(ORVAK_COMPLETIONS_DIR ${CMAKE_BINARY_DIR}/completions)
set(ORVAK_COMPLETION_FILES bash orvak.bash zsh _orvak fish orvak.fish powershell orvak.ps1)
set(ORVAK_COMPLETION_OUTPUTS)
while(ORVAK_COMPLETION_FILES)
  list(POP_FRONT ORVAK_COMPLETION_FILES shell file)
  add_custom_command(
    OUTPUT ${ORVAK_COMPLETIONS_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -DORVAK=$<TARGET_FILE:orvak> -DSHELL_NAME=${shell}
            -DOUTPUT=${ORVAK_COMPLETIONS_DIR}/${file} -DHOME_DIR=${CMAKE_BINARY_DIR}/completions-home
            -P ${CMAKE_CURRENT_LIST_DIR}/write-completion.cmake
    DEPENDS orvak ${CMAKE_CURRENT_LIST_DIR}/write-completion.cmake
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND ORVAK_COMPLETION_OUTPUTS ${ORVAK_COMPLETIONS_DIR}/${file})
endwhile()
add_custom_target(orvak_completions ALL DEPENDS ${ORVAK_COMPLETION_OUTPUTS})

# build/man/orvak.1, from the command tree (man/).
add_subdirectory(${CMAKE_SOURCE_DIR}/man ${CMAKE_BINARY_DIR}/man)

# Installed compressed, as Debian policy asks of manual pages and of the changelog (gzip -9n: no
# name or time in the header, so the files are the same at every build).
set(ORVAK_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(ORVAK_COMPRESSED)
foreach(pair "${ORVAK_MAN_PAGE}|${ORVAK_DOC_DIR}/orvak.1.gz"
             "${CMAKE_SOURCE_DIR}/packaging/changelog|${ORVAK_DOC_DIR}/changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 input)
  list(GET pair 1 output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVAK_DOC_DIR}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${input} ${output}
    DEPENDS ${input}
    VERBATIM)
  list(APPEND ORVAK_COMPRESSED ${output})
endforeach()
add_custom_target(orvak_compressed_docs DEPENDS ${ORVAK_COMPRESSED})
add_dependencies(orvak_compressed_docs orvak_man_page)

# Everything `cmake --install` and `cpack` take.
add_custom_target(orvak_dist DEPENDS orvak orvak_completions orvak_man_page orvak_compressed_docs)

install(FILES ${ORVAK_COMPLETIONS_DIR}/orvak.bash RENAME orvak
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${ORVAK_COMPLETIONS_DIR}/_orvak DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${ORVAK_COMPLETIONS_DIR}/orvak.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${ORVAK_DOC_DIR}/orvak.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${ORVAK_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/debian-package.cmake)
