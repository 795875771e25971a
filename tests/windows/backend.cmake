# The native backend's adapters, against fake COM objects and against Wine's COM runtime.
add_executable(harrowlensio_win32_backend_tests ${CMAKE_CURRENT_SOURCE_DIR}/backend_test.cpp)
target_link_libraries(harrowlensio_win32_backend_tests
                      PRIVATE harrowlensio_warnings harrowlensio_logic ${gtest_libs} ${gtest_main})
harrowlensio_add_gtests(harrowlensio_win32_backend_tests RESOURCE_LOCK wine_capture_devices)

# The platform table's contract (tests/platform/contract_cases.h) on the native backend, against
# the simulated camera filter; it shares the filter's folder.
add_executable(harrowlensio_win32_contract_tests ${CMAKE_CURRENT_SOURCE_DIR}/contract_test.cpp)
target_include_directories(harrowlensio_win32_contract_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(harrowlensio_win32_contract_tests PRIVATE harrowlensio_warnings harrowlensio_logic
                      harrowlensio_fake_support ${gtest_libs} ${gtest_main})
set_target_properties(harrowlensio_win32_contract_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN})
harrowlensio_add_gtests(harrowlensio_win32_contract_tests RESOURCE_LOCK wine_capture_devices)
