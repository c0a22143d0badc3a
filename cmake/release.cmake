# Gathers a release: the packages that the last cpack of each build made,
# into one folder with one SHA256SUMS (as `sha256sum -c` reads it) covering
# them all, and the Scoop and winget manifests beside the zip.
#
#   cmake -P cmake/release.cmake                 # build/default, build/windows -> build/release
#   cmake -DBUILDS="DIR;DIR" -DRELEASE=DIR -P cmake/release.cmake
#
# Each build says in its CPackConfig.cmake which packages it makes
# (CPACK_SRCMEND_PACKAGES) and of which version; the builds must agree on the
# version, and every package must be there (run cpack first). Relative
# folders are taken from the current folder.

get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT DEFINED BUILDS)
  set(BUILDS "${source_dir}/build/default;${source_dir}/build/windows")
endif()
if(NOT DEFINED RELEASE)
  set(RELEASE "${source_dir}/build/release")
endif()
get_filename_component(release_dir "${RELEASE}" ABSOLUTE)

# Reads one build's package list into the caller's names_<i>, folder_<i>,
# version_<i> and manifests_<i>.
function(read_build index build)
  get_filename_component(build "${build}" ABSOLUTE)
  if(NOT EXISTS "${build}/CPackConfig.cmake")
    message(FATAL_ERROR "release: ${build} is no configured build (it has no CPackConfig.cmake)")
  endif()
  include("${build}/CPackConfig.cmake")
  if(NOT CPACK_SRCMEND_PACKAGES)
    message(FATAL_ERROR "release: ${build}/CPackConfig.cmake names no package "
                        "(CPACK_SRCMEND_PACKAGES); configure it again")
  endif()
  if(NOT CPACK_PACKAGE_DIRECTORY)
    set(CPACK_PACKAGE_DIRECTORY "${build}")
  endif()
  foreach(name IN LISTS CPACK_SRCMEND_PACKAGES)
    if(NOT EXISTS "${CPACK_PACKAGE_DIRECTORY}/${name}")
      message(FATAL_ERROR "release: ${CPACK_PACKAGE_DIRECTORY} has no ${name}; "
                          "make the packages first (cpack in ${build})")
    endif()
  endforeach()
  set(names_${index} "${CPACK_SRCMEND_PACKAGES}" PARENT_SCOPE)
  set(folder_${index} "${CPACK_PACKAGE_DIRECTORY}" PARENT_SCOPE)
  set(version_${index} "${CPACK_PACKAGE_VERSION}" PARENT_SCOPE)
  set(manifests_${index} "${CPACK_SRCMEND_EXE}" PARENT_SCOPE)
endfunction()

set(count 0)
foreach(build IN LISTS BUILDS)
  read_build(${count} "${build}")
  if(NOT version_${count} STREQUAL version_0)
    message(FATAL_ERROR "release: ${build} makes version ${version_${count}}, "
                        "${folder_0} version ${version_0}; build both from one tree")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "release: BUILDS names no build folder")
endif()

# The folder is made anew; what an earlier release left there goes, and
# anything else makes the script stop rather than delete it.
if(EXISTS "${release_dir}")
  file(GLOB entries RELATIVE "${release_dir}" "${release_dir}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(srcmend[-_.].*|SHA256SUMS|winget)$")
      message(FATAL_ERROR "release: ${release_dir} holds ${entry}, which is no part of a "
                          "release; give RELEASE a new or empty folder")
    endif()
  endforeach()
  foreach(entry IN LISTS entries)
    file(REMOVE_RECURSE "${release_dir}/${entry}")
  endforeach()
endif()
file(MAKE_DIRECTORY "${release_dir}")

set(lines "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  foreach(name IN LISTS names_${index})
    file(COPY "${folder_${index}}/${name}" DESTINATION "${release_dir}")
    file(SHA256 "${release_dir}/${name}" hash)
    list(APPEND lines "${hash}  ${name}")
  endforeach()
  if(manifests_${index})
    file(COPY "${folder_${index}}/srcmend.json" "${folder_${index}}/winget"
         DESTINATION "${release_dir}")
  endif()
endforeach()
list(SORT lines COMPARE STRING)
list(JOIN lines "\n" text)
file(WRITE "${release_dir}/SHA256SUMS" "${text}\n")
message(STATUS "release ${version_0} in ${release_dir}:\n${text}")
