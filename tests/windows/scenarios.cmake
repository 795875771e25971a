# Included after fake_filter.cmake (files are taken in name order), whose folder it shares.
# The end-to-end scenarios: a C host that loads the shipped Harrowlensio.dll and drives it
# against simulated cameras that Wine's device enumerator lists and its COM runtime binds to
# the simulated camera filter. One ctest test per scenario; the scenarios share the prefix's
# device registrations, so none runs beside another test that enumerates capture devices.
add_executable(harrowlensio_e2e_host ${CMAKE_CURRENT_SOURCE_DIR}/e2e_host.c ${CMAKE_CURRENT_SOURCE_DIR}/e2e_check.c
                                     ${CMAKE_CURRENT_SOURCE_DIR}/e2e_scenarios.c)
target_include_directories(harrowlensio_e2e_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(harrowlensio_e2e_host PRIVATE HARROWLENSIO_DLL="$<TARGET_FILE:harrowlensio>")
target_link_libraries(harrowlensio_e2e_host PRIVATE harrowlensio_warnings harrowlensio_fake_support)
set_target_properties(harrowlensio_e2e_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARROWLENSIO_FAKE_BIN})
add_dependencies(harrowlensio_e2e_host harrowlensio)

foreach(scenario no_device two_cameras latches_and_gpio autofocus probe_failures buffer_too_small unload_keeps_controls)
  add_test(NAME e2e.${scenario} COMMAND harrowlensio_e2e_host ${scenario})
  set_tests_properties(e2e.${scenario} PROPERTIES RESOURCE_LOCK wine_capture_devices)
endforeach()
