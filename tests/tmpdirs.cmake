# The temporary folders of the tests (see the end of tests/CMakeLists.txt):
#   cmake -DACTION=setup|left_empty -DROOT=<build>/tmp -DTESTS=a,b,... -P tmpdirs.cmake
# setup: ROOT holds exactly one empty folder per test.
# left_empty: fails naming every entry that a test left in its folder; ROOT is
# removed either way.
string(REPLACE "," ";" TESTS "${TESTS}")
if(ACTION STREQUAL "setup")
  file(REMOVE_RECURSE "${ROOT}")
  foreach(test ${TESTS})
    file(MAKE_DIRECTORY "${ROOT}/${test}")
  endforeach()
elseif(ACTION STREQUAL "left_empty")
  set(left "")
  file(GLOB folders LIST_DIRECTORIES true "${ROOT}/*")
  foreach(folder ${folders})
    get_filename_component(test "${folder}" NAME)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
    foreach(entry ${entries})
      string(APPEND left "\n  ${test}: ${entry}")
    endforeach()
  endforeach()
  file(REMOVE_RECURSE "${ROOT}")
  if(left)
    message(FATAL_ERROR "tests left these in their TMPDIR (now removed):${left}")
  endif()
  message(STATUS "every test left its TMPDIR empty")
else()
  message(FATAL_ERROR "tmpdirs.cmake: ACTION is setup or left_empty, not '${ACTION}'")
endif()
