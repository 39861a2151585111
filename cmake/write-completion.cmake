# Writes a completion script from the tool itself, with a HOME of its own so that no user's
# configuration is read:
#   cmake -DORVAK=build/orvak -DSHELL_NAME=bash -DOUTPUT=file -DHOME_DIR=dir -P write-completion.cmake
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${HOME_DIR} ${output_dir})
set(ENV{HOME} ${HOME_DIR})
execute_process(COMMAND ${ORVAK} completion ${SHELL_NAME}
                OUTPUT_FILE ${OUTPUT}.tmp ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "`${ORVAK} completion ${SHELL_NAME}` failed (${status}): ${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
