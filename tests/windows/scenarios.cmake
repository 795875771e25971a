# The end-to-end scenarios: a C host that loads the shipped Harrowlensio.dll and drives it
# against simulated cameras that Wine's device enumerator lists and its COM runtime binds to
# the simulated camera filter. One ctest test runs every scenario of the list in
# e2e_scenarios.c, each in its own process (e2e_host NAME runs one alone); they share the
# prefix's device registrations, so none runs beside another test that enumerates capture
# devices.
add_executable(harrowlensio_e2e_host ${CMAKE_CURRENT_SOURCE_DIR}/e2e_host.c ${CMAKE_CURRENT_SOURCE_DIR}/e2e_check.c
                                     ${CMAKE_CURRENT_SOURCE_DIR}/e2e_scenarios.c)
target_include_directories(harrowlensio_e2e_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(harrowlensio_e2e_host PRIVATE HARROWLENSIO_DLL="$<TARGET_FILE:harrowlensio>")
target_link_libraries(harrowlensio_e2e_host PRIVATE harrowlensio_warnings harrowlensio_fake_support)
set_target_properties(harrowlensio_e2e_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN})
add_dependencies(harrowlensio_e2e_host harrowlensio)

add_test(NAME e2e_scenarios COMMAND harrowlensio_e2e_host)
set_tests_properties(e2e_scenarios PROPERTIES RESOURCE_LOCK wine_capture_devices)
