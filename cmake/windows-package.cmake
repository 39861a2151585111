# The Windows zip orvak_<version>_windows_amd64.zip (make windows-package): orvak.exe, the
# PowerShell completion script and README.txt, in one folder. The completion script comes from
# the Linux build (a cross-build can't run orvak.exe): ORVAK_POWERSHELL_COMPLETION names it.
set(ORVAK_POWERSHELL_COMPLETION "" CACHE FILEPATH "orvak.ps1 from `orvak completion powershell`")

install(TARGETS orvak RUNTIME DESTINATION .)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows-README.txt.in ${CMAKE_BINARY_DIR}/README.txt
               NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
if(ORVAK_POWERSHELL_COMPLETION)
  install(FILES ${ORVAK_POWERSHELL_COMPLETION} DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME orvak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME orvak_${PROJECT_VERSION}_windows_amd64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
