# Configures the project afresh with each value of SRCMEND_DOWNLOAD_URL: a
# value that is no http(s) URL, or holds a space or a ';', must stop the
# configure with a message naming the variable; a good one must pass into
# the package settings whole.
#   cmake -DSOURCE=DIR -DSCRATCH=DIR -DGENERATOR=G -DMAKE_PROGRAM=P -P download_url.cmake

function(configure_with value out_status out_text)
  file(REMOVE_RECURSE "${SCRATCH}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" -DSRCMEND_TESTS=OFF
            "-DSRCMEND_DOWNLOAD_URL=${value}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_refused value)
  configure_with("${value}" status text)
  string(REPLACE "\n" " " text "${text}")
  string(REGEX REPLACE " +" " " text "${text}")
  if(status EQUAL 0 OR NOT text MATCHES "SRCMEND_DOWNLOAD_URL is \"")
    message(SEND_ERROR "SRCMEND_DOWNLOAD_URL=[${value}]: expected the configure to stop "
                       "naming SRCMEND_DOWNLOAD_URL; it gave ${status}:\n${text}")
  endif()
endfunction()

function(expect_taken value)
  configure_with("${value}" status text)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "SRCMEND_DOWNLOAD_URL=[${value}]: the configure failed:\n${text}")
    return()
  endif()
  # Kept whole (the manifests, which only a Windows build writes, are
  # checked in .ci/packages).
  file(READ "${SCRATCH}/CMakeCache.txt" cache)
  if(NOT cache MATCHES "SRCMEND_DOWNLOAD_URL:STRING=([^\n]*)\n")
    message(SEND_ERROR "SRCMEND_DOWNLOAD_URL=[${value}]: not in the cache")
  elseif(NOT CMAKE_MATCH_1 STREQUAL value)
    message(SEND_ERROR "SRCMEND_DOWNLOAD_URL=[${value}]: the cache holds [${CMAKE_MATCH_1}]")
  endif()
endfunction()

expect_refused("https://example.org/a;b")
expect_refused("")
expect_refused("https://example.org/srcmend releases/v@VERSION@")
expect_refused("ftp://example.org/v@VERSION@")
expect_refused("example.org/v@VERSION@")
expect_refused("https:///v@VERSION@")
expect_taken("https://example.org/srcmend/v@VERSION@/")
expect_taken("http://example.org/downloads")
file(REMOVE_RECURSE "${SCRATCH}")
