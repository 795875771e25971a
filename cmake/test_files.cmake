# Where the tests write their files: one folder (the build's test-files/ on Windows, one of the
# system's temporary folder on Linux), which a fixture makes
# before the tests and removes after them, also after a test that failed, died or was killed at
# its timeout; under Wine the fixture also empties the prefix's temporary folders. Linux tests
# find the folder as TMPDIR (GoogleTest's TempDir(), mkstemp, Python, Mono), Windows tests as
# TEST_TMPDIR (GoogleTest's TempDir()).
#
# Also run as a script, by the fixture's last test:
#   cmake -DFOLDER=<test-files> [-DWINE_PREFIX=<prefix>] -P test_files.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE "${FOLDER}")
  if(WINE_PREFIX)
    file(GLOB left LIST_DIRECTORIES true "${WINE_PREFIX}/drive_c/users/*/Temp/*" "${WINE_PREFIX}/drive_c/windows/temp/*")
    if(left)
      file(REMOVE_RECURSE ${left})
    endif()
  endif()
  return()
endif()

if(WIN32)
  set(HARROWLENSIO_TEST_FILES "${CMAKE_BINARY_DIR}/test-files")
else()
  # Under the system's temporary folder, one per build tree: some tests run the tool as another
  # user, who could not reach a build tree in a private home (/root is 0700).
  string(MD5 build_tree "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_tree}" 0 12 build_tree)
  set(temp "$ENV{TMPDIR}")
  if(NOT temp)
    set(temp /tmp)
  endif()
  set(HARROWLENSIO_TEST_FILES "${temp}/harrowlensio-tests-${build_tree}")
endif()
if(WIN32)
  set(HARROWLENSIO_TEST_FILES_ENVIRONMENT "TEST_TMPDIR=set:Z:${HARROWLENSIO_TEST_FILES}")
else()
  set(HARROWLENSIO_TEST_FILES_ENVIRONMENT "TMPDIR=set:${HARROWLENSIO_TEST_FILES}")
endif()
# For tests whose properties are given at their creation (gtest_discover_tests).
set(HARROWLENSIO_TEST_FILES_PROPERTIES FIXTURES_REQUIRED test_files ENVIRONMENT_MODIFICATION
    "${HARROWLENSIO_TEST_FILES_ENVIRONMENT}")

# The fixture's two tests, once per build.
function(harrowlensio_test_files_fixture)
  add_test(NAME test_files.make COMMAND ${CMAKE_COMMAND} -E make_directory ${HARROWLENSIO_TEST_FILES})
  set(remove ${CMAKE_COMMAND} -DFOLDER=${HARROWLENSIO_TEST_FILES})
  if(HARROWLENSIO_WINE_PREFIX)
    list(APPEND remove -DWINE_PREFIX=${HARROWLENSIO_WINE_PREFIX})
  endif()
  add_test(NAME test_files.remove COMMAND ${remove} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set_tests_properties(test_files.make PROPERTIES FIXTURES_SETUP test_files)
  set_tests_properties(test_files.remove PROPERTIES FIXTURES_CLEANUP test_files)
endfunction()

# Every test added so far in the calling folder writes its files there; called at the end of
# each CMakeLists.txt that adds tests.
function(harrowlensio_test_files_here)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests test_files.make test_files.remove)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED test_files)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${HARROWLENSIO_TEST_FILES_ENVIRONMENT}")
  endif()
endfunction()
