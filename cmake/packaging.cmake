# Installed layout and packages (`cpack` in the build folder).
#
# Windows: srcmend-<version>-win64.zip, whose one folder holds the exe, README
# and licence; beside it the Scoop manifest srcmend.json and the three winget
# manifests in winget/, all naming that zip by its download URL and hash.
# Elsewhere: `cmake --install` and the packages lay out the FHS tree (bin/,
# the gzipped man page in share/man/man1, share/doc/srcmend); the packages are
# a .tar.gz and, where dpkg-shlibdeps is found, srcmend_<version>_<arch>.deb.
# SHA256SUMS (as `sha256sum -c` reads it) lists the packages of the folder.
# Every one of them takes its version from project().

# The manifests point at the zip where a release publishes it; nothing here
# uploads anything.
set(SRCMEND_DOWNLOAD_URL "${PROJECT_HOMEPAGE_URL}/releases/download/v@VERSION@"
    CACHE STRING
    "Folder URL the packages are published in (@VERSION@ stands for the version); the manifests name the zip there")
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" download_url "${SRCMEND_DOWNLOAD_URL}")
string(REGEX REPLACE "/+$" "" download_url "${download_url}")

set(srcmend_maintainer "srcmend developers <srcmend@users.noreply.github.com>")
set(CPACK_PACKAGE_VENDOR "srcmend developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Edits a C/C++ source tree in place so that MSVC 6.0 can build it")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Read by cmake/package_files.cmake, which runs after each package is made.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_files.cmake)
set(CPACK_SRCMEND_LICENSE MIT)

if(WIN32)
  install(TARGETS srcmend RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME srcmend-${PROJECT_VERSION}-win64)
  set(CPACK_SRCMEND_PACKAGES ${CPACK_PACKAGE_FILE_NAME}.zip)
  set(CPACK_SRCMEND_DOWNLOAD_URL "${download_url}")
  set(CPACK_SRCMEND_EXE srcmend.exe)
  return()
endif()

include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)
# -n: no name nor time in the header, so the same text gives the same bytes.
function(srcmend_gzip text_file)
  execute_process(COMMAND ${GZIP} -9 -n -c ${text_file}
    OUTPUT_FILE ${text_file}.gz
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

configure_file(doc/srcmend.1.in srcmend.1 @ONLY)
srcmend_gzip(${PROJECT_BINARY_DIR}/srcmend.1)

# The licence in the machine-readable form Debian reads; the licence text is
# LICENSE's, after its copyright line.
file(READ LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEAR HOLDER' before its text")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${srcmend_maintainer}
Source: ${PROJECT_HOMEPAGE_URL}

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence_text}
")

# Debian wants a changelog beside the copyright; the release is the entry,
# dated the day of the configure (SOURCE_DATE_EPOCH's when set), so a package
# made again the same day has the same bytes.
string(TIMESTAMP changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog @ONLY CONTENT
"${PROJECT_NAME} (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}: see README.md for what the program does.

 -- ${srcmend_maintainer}  ${changelog_date}
")
srcmend_gzip(${PROJECT_BINARY_DIR}/changelog)

# Debian's modes, whatever the umask of the one who packs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS srcmend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/srcmend.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" package_system)
set(CPACK_PACKAGE_FILE_NAME srcmend-${PROJECT_VERSION}-${package_system})
set(CPACK_GENERATOR TGZ)
set(CPACK_SRCMEND_PACKAGES ${CPACK_PACKAGE_FILE_NAME}.tar.gz)

# The package's dependencies are read from the binary by dpkg-shlibdeps
# (Debian: dpkg-dev); without it there is no .deb.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG dpkg)
if(NOT DPKG_SHLIBDEPS OR NOT DPKG)
  message(STATUS "Skipping the Debian package: no dpkg-shlibdeps (Debian: dpkg-dev)")
  return()
endif()
execute_process(COMMAND ${DPKG} --print-architecture
  OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_FILE_NAME srcmend_${PROJECT_VERSION}_${deb_arch}.deb)
list(APPEND CPACK_SRCMEND_PACKAGES ${CPACK_DEBIAN_FILE_NAME})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${srcmend_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"srcmend rewrites, in place, the constructs of a C or C++ source tree that
MSVC 6.0 cannot compile: template parameters introduced by typename, rel_ops
qualifiers and for_each loop headers. It prints a notice with line and
column for every change, and can preview a run (--dry-run), give its changes
as a unified diff (--diff) or only report them (--check). A file is written
back only when a repair changed it, through a temporary file and a rename, so
a failed write leaves the original as it was.")
