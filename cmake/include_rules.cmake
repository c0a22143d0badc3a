# Checks the include rules of src/ (doc/hacking.md, "Layout"): a file of one
# library includes only headers of its own library and of those below it.
#   cmake -DSOURCE_DIR=<source folder> -P cmake/include_rules.cmake
# names every include that breaks them, and every folder of src/ the rules
# do not know, and then fails.

cmake_minimum_required(VERSION 3.25)

# What each folder of src/ may include, itself first.
set(may_include_base base)
set(may_include_walk walk base)
set(may_include_fs fs base)
set(may_include_patch patch fs base)
set(may_include_driver driver walk patch fs base)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR must name the source folder")
endif()
set(broken 0)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/src/${folder})
    continue()
  endif()
  if(NOT DEFINED may_include_${folder})
    message(NOTICE "src/${folder}/: a library the include rules do not know")
    math(EXPR broken "${broken} + 1")
    continue()
  endif()
  file(GLOB files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      # Every header of the project is named by its library's folder.
      string(REGEX MATCH "^[^/]+/" library "${header}")
      string(REGEX REPLACE "/$" "" library "${library}")
      if(NOT library IN_LIST may_include_${folder})
        string(REPLACE ";" ", " allowed "${may_include_${folder}}")
        message(NOTICE "${file}: includes \"${header}\"; src/${folder} may include ${allowed}")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken GREATER 0)
  message(FATAL_ERROR "include rules: ${broken} faults")
endif()
