# harrowlens' bridge diagnostics on the native backend: the tool run as its own process, its
# requests going through Wine's COM runtime to the simulated camera filter, compared request by
# request with the same command on the tool's simulated cameras.
add_executable(harrowlensio_tool_diagnostics_tests ${CMAKE_CURRENT_SOURCE_DIR}/tool_diagnostics_test.cpp
                                                   ${PROJECT_SOURCE_DIR}/tools/harrowlens/tests/tool_run.cpp)
target_include_directories(harrowlensio_tool_diagnostics_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tools/harrowlens/tests)
target_compile_definitions(harrowlensio_tool_diagnostics_tests PRIVATE HARROWLENS_PATH="$<TARGET_FILE:harrowlens>")
target_link_libraries(harrowlensio_tool_diagnostics_tests PRIVATE harrowlensio_warnings harrowlensio_fake_support
                      harrowlensio_sim ${gtest_libs} ${gtest_main})
set_target_properties(harrowlensio_tool_diagnostics_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN})
add_dependencies(harrowlensio_tool_diagnostics_tests harrowlens)
harrowlensio_add_gtests(harrowlensio_tool_diagnostics_tests RESOURCE_LOCK wine_capture_devices)
