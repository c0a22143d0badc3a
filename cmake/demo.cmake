# Shows the tool on a fresh copy of the sample tree: what a check finds, the
# diff a preview gives, then the real run, answering y, and what it changed.
# The sample tree itself is never touched.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/before")
file(COPY "${SOURCE}/" DESTINATION "${WORK}/before/sample-tree")
file(COPY "${SOURCE}/" DESTINATION "${WORK}/after")
file(RENAME "${WORK}/after" "${WORK}/sample-tree")
file(WRITE "${WORK}/answer" "y\n")

# One stream for both outputs, so messages show in the order they were made.
function(show)
  string(REPLACE ";" " " line "${ARGN}")
  message(STATUS "srcmend ${line}")
  execute_process(COMMAND sh -c "\"$0\" \"$@\" 2>&1" "${TOOL}" ${ARGN}
    WORKING_DIRECTORY "${WORK}"
    INPUT_FILE "${WORK}/answer"
    RESULT_VARIABLE status)
  message(STATUS "exit status: ${status}")
endfunction()

show(--check sample-tree)
show(--diff sample-tree)
show(sample-tree)

message(STATUS "diff -ru before/sample-tree sample-tree")
execute_process(COMMAND diff -ru before/sample-tree sample-tree
  WORKING_DIRECTORY "${WORK}")
