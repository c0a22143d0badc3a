# Installed layout and packages (`cpack` in the build folder).
#
# Windows: srcmend-<version>-win64.zip, whose one folder holds the exe, README
# and licence; beside it the Scoop manifest srcmend.json and the three winget
# manifests in winget/, all naming that zip by its download URL and hash.
# Elsewhere: `cmake --install` and the packages lay out the FHS tree (bin/,
# the gzipped man page in share/man/man1, share/doc/srcmend); the packages are
# a .tar.gz and, where dpkg-shlibdeps is found, srcmend_<version>_<arch>.deb.
# cmake/release.cmake gathers the packages of both builds into one folder
# with one SHA256SUMS. Every one of them takes its version from project().

# The manifests point at the zip where a release publishes it; nothing here
# uploads anything.
set(SRCMEND_DOWNLOAD_URL "${PROJECT_HOMEPAGE_URL}/releases/download/v@VERSION@"
    CACHE STRING
    "Folder URL the packages are published in (@VERSION@ stands for the version); the manifests name the zip there")
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" download_url "${SRCMEND_DOWNLOAD_URL}")
# The URL goes into JSON and YAML as it is, and a ';' would make it a list in
# CMake: take nothing but what a download URL can be.
if(NOT download_url MATCHES "^https?://[^ \t\r\n;/][^ \t\r\n;]*$")
  message(FATAL_ERROR
    "SRCMEND_DOWNLOAD_URL is \"${SRCMEND_DOWNLOAD_URL}\": give the http:// or https:// URL "
    "of the folder the packages are published in, with no space nor ';' "
    "(@VERSION@ stands for the version), e.g. "
    "-DSRCMEND_DOWNLOAD_URL=${PROJECT_HOMEPAGE_URL}/releases/download/v@VERSION@")
endif()
string(REGEX REPLACE "/+$" "" download_url "${download_url}")

# The release's day: the configure's (SOURCE_DATE_EPOCH's when set). The man
# page and the Debian changelog are dated with it, and cpack stamps every
# entry of the packages with its midnight unless SOURCE_DATE_EPOCH is set
# then (cmake/package_prepare.cmake): packing again from the same configure
# gives the same bytes.
string(TIMESTAMP release_day "%s|%Y-%m-%d|%a, %d %b %Y" UTC)
string(REPLACE "|" ";" release_day "${release_day}")
list(GET release_day 0 release_epoch)
list(GET release_day 1 release_date)
list(GET release_day 2 changelog_day)
math(EXPR release_epoch "${release_epoch} - ${release_epoch} % 86400")
set(CPACK_SRCMEND_RELEASE_EPOCH ${release_epoch})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_prepare.cmake)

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

set(SRCMEND_MAN_DATE "${release_date}")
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
# dated the release's day.
set(changelog_date "${changelog_day} 00:00:00 +0000")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog @ONLY CONTENT
"${PROJECT_NAME} (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}: see README.md for what the program does.

 -- ${srcmend_maintainer}  ${changelog_date}
")
srcmend_gzip(${PROJECT_BINARY_DIR}/changelog)

# Debian's modes whatever the umask of the one who installs or packs: install()
# gives the files theirs (0644, the binary 0755), but makes the folders with
# mkdir, which the umask narrows. So the folders the install lacks are made
# first, each given 0755; those already there are left as they are.
set(install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
install(CODE "set(srcmend_install_dirs \"${install_dirs}\")")
install(CODE [[
function(srcmend_make_folder path)
  if(IS_DIRECTORY "${path}")
    return()
  endif()
  get_filename_component(parent "${path}" DIRECTORY)
  if(parent AND NOT parent STREQUAL path)
    srcmend_make_folder("${parent}")
  endif()
  file(MAKE_DIRECTORY "${path}")
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
foreach(dir IN LISTS srcmend_install_dirs)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(SET path NORMALIZE "$ENV{DESTDIR}${dir}")
  srcmend_make_folder("${path}")
endforeach()
]])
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
