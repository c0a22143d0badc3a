# Runs in cpack once the files to pack are staged, before each generator
# packs them (CPACK_PRE_BUILD_SCRIPTS).

# cpack makes the staging folders itself (the .deb's usr/ among them), with
# modes the packer's umask narrowed: give every folder Debian's 0755. The
# files have theirs from install().
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged ITEMS "${CPACK_TEMPORARY_DIRECTORY}")
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The archive writers stamp each entry, and the ar and gzip headers, with
# SOURCE_DATE_EPOCH when it is set, else with the time of packing. Unless the
# packer exported one, it is the midnight of the release's day
# (CPACK_SRCMEND_RELEASE_EPOCH, cmake/packaging.cmake), so a package made
# again from the same configure has the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SRCMEND_RELEASE_EPOCH}")
endif()
