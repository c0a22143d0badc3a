# Runs the tool on a fresh copy of the sample tree, answering y, and shows a
# unified diff of what it changed. The sample tree itself is never touched.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/before")
file(COPY "${SOURCE}/" DESTINATION "${WORK}/before/sample-tree")
file(COPY "${SOURCE}/" DESTINATION "${WORK}/after")
file(RENAME "${WORK}/after" "${WORK}/sample-tree")
file(WRITE "${WORK}/answer" "y\n")

message(STATUS "srcmend sample-tree")
# One stream for both outputs, so messages show in the order they were made.
execute_process(COMMAND sh -c "\"$0\" sample-tree 2>&1" "${TOOL}"
  WORKING_DIRECTORY "${WORK}"
  INPUT_FILE "${WORK}/answer"
  RESULT_VARIABLE status)
message(STATUS "exit status: ${status}")

message(STATUS "diff -ru before/sample-tree sample-tree")
execute_process(COMMAND diff -ru before/sample-tree sample-tree
  WORKING_DIRECTORY "${WORK}")
