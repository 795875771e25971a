# The native backend's adapters, against fake COM objects and against Wine's COM runtime.
add_executable(harrowlensio_win32_backend_tests ${CMAKE_CURRENT_SOURCE_DIR}/backend_test.cpp)
target_link_libraries(harrowlensio_win32_backend_tests
                      PRIVATE harrowlensio_warnings harrowlensio_logic ${gtest_libs} ${gtest_main})
harrowlensio_add_gtests(harrowlensio_win32_backend_tests RESOURCE_LOCK wine_capture_devices)
