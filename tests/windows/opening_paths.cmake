# The logic with the native backend (harrowlensio_logic links it on Windows), driven through the
# paths that no export reaches, against the simulated camera filter.
add_executable(harrowlensio_opening_paths_tests ${CMAKE_CURRENT_SOURCE_DIR}/opening_paths_test.cpp
                                                ${PROJECT_SOURCE_DIR}/tests/support/reset.cpp)
target_include_directories(harrowlensio_opening_paths_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(harrowlensio_opening_paths_tests PRIVATE harrowlensio_warnings harrowlensio_logic
                      harrowlensio_fake_support ${gtest_libs} ${gtest_main})
set_target_properties(harrowlensio_opening_paths_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN})
harrowlensio_add_gtests(harrowlensio_opening_paths_tests RESOURCE_LOCK wine_capture_devices)
