# torva_check_header_version against headers of its own: a header that
# agrees with the version passes, every kind of disagreement stops the
# configure.
#   cmake -DWORK_DIR=<dir> -P header_version_test.cmake
set(check ${CMAKE_CURRENT_LIST_DIR}/../../cmake/header_version.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# <case name> <expected: PASS or FAIL> <the header's four macro lines>
function(expect_check name expected major minor patch text)
  set(header ${WORK_DIR}/${name}.h)
  file(WRITE ${header} "/* a host header */\n#ifndef H\n#define H\n${major}${minor}${patch}${text}#endif\n")
  file(WRITE ${WORK_DIR}/${name}.cmake
       "include(${check})\ntorva_check_header_version(${header} 0.1.0)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/${name}.cmake
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(result EQUAL 0)
    set(outcome PASS)
  else()
    set(outcome FAIL)
  endif()
  if(NOT outcome STREQUAL expected)
    message(SEND_ERROR "${name}: the check gave ${outcome}, expected ${expected}\n${errors}")
  endif()
endfunction()

set(major "#define TORVA_CONNECTOR_VERSION_MAJOR 0\n")
set(minor "#define TORVA_CONNECTOR_VERSION_MINOR 1\n")
set(patch "#define TORVA_CONNECTOR_VERSION_PATCH 0\n")
set(text "#define TORVA_CONNECTOR_VERSION \"0.1.0\"\n")
expect_check(agreeing PASS "${major}" "${minor}" "${patch}" "${text}")
expect_check(other_minor FAIL "${major}" "#define TORVA_CONNECTOR_VERSION_MINOR 2\n" "${patch}" "${text}")
expect_check(other_patch FAIL "${major}" "${minor}" "#define TORVA_CONNECTOR_VERSION_PATCH 1\n" "${text}")
expect_check(other_text FAIL "${major}" "${minor}" "${patch}" "#define TORVA_CONNECTOR_VERSION \"0.1.1\"\n")
expect_check(missing_patch FAIL "${major}" "${minor}" "" "${text}")
expect_check(missing_text FAIL "${major}" "${minor}" "${patch}" "")
expect_check(numbers_as_text FAIL "${major}" "${minor}" "#define TORVA_CONNECTOR_VERSION_PATCH \"0\"\n" "${text}")
