# The Debian package orvak_<version>_<arch>.deb (cpack, make package): the executable in
# /usr/bin, the completion scripts, the manual page (gzipped) and /usr/share/doc/orvak/
# (copyright, changelog.gz) under /usr/share. It recommends bash-completion, without which bash
# loads no completion script. Its dependencies are
# those dpkg-shlibdeps computes from the executable (libc) plus libcurl4, which orvak loads at
# run time with dlopen("libcurl.so.4") and so no tool can see.
set(ORVAK_PACKAGE_MAINTAINER "Orvak CLI maintainers <cli@orvak.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upload game builds to the Orvak cloud platform")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVAK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The lines below the summary (cpack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY first).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "orvak creates a build on the Orvak platform, registers its files with their
checksums and streams every file to object storage (multipart for large files,
many files at once, with retries). It also lists builds, shows one, waits for
a build's processing and deploys a build to an environment.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")

include(CPack)
