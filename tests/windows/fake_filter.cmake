# The simulated camera filter: a COM in-process server over the bridge model of the simulated
# platform, the helpers that register it and its devices and render its request log, and the
# filter's own tests.
# The server and every program that reads it back share one folder, so that each program's
# import of FakeFilter.dll and COM's load of the registered path are the same module.
set(HARROWLENSIO_FAKE_BIN ${CMAKE_CURRENT_BINARY_DIR}/fake)

add_library(harrowlensio_fake_filter SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fake_filter.cpp
                                            ${CMAKE_CURRENT_SOURCE_DIR}/fake_filter.def)
target_link_libraries(harrowlensio_fake_filter PRIVATE harrowlensio_warnings harrowlensio_sim ole32 oleaut32 uuid)
target_link_options(harrowlensio_fake_filter PRIVATE -Wl,--enable-stdcall-fixup)
set_target_properties(harrowlensio_fake_filter PROPERTIES OUTPUT_NAME FakeFilter PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN} ARCHIVE_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN}/import)

add_library(harrowlensio_fake_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/fake_registry.c
                                             ${CMAKE_CURRENT_SOURCE_DIR}/fake_requests.c)
target_include_directories(harrowlensio_fake_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(harrowlensio_fake_support PUBLIC harrowlensio_fake_filter advapi32 PRIVATE harrowlensio_warnings)

add_executable(harrowlensio_fake_filter_tests ${CMAKE_CURRENT_SOURCE_DIR}/fake_filter_test.cpp)
target_link_libraries(harrowlensio_fake_filter_tests PRIVATE harrowlensio_warnings harrowlensio_fake_support
                      strmiids ole32 oleaut32 uuid ${gtest_libs} ${gtest_main})
set_target_properties(harrowlensio_fake_filter_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN})
harrowlensio_add_gtests(harrowlensio_fake_filter_tests RESOURCE_LOCK wine_capture_devices)
