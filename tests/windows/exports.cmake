# The shipped DLL as a host loads it (names, ordinals, stack, results without a camera), and its
# export and import tables as objdump reads them.
add_executable(harrowlensio_exports_tests ${CMAKE_CURRENT_SOURCE_DIR}/exports_test.cpp)
target_compile_definitions(harrowlensio_exports_tests PRIVATE HARROWLENSIO_DLL="$<TARGET_FILE:harrowlensio>")
target_link_libraries(harrowlensio_exports_tests PRIVATE harrowlensio_warnings ${gtest_libs} ${gtest_main})
add_dependencies(harrowlensio_exports_tests harrowlensio)
# Tests that enumerate the prefix's capture devices must not overlap with one that registers some.
harrowlensio_add_gtests(harrowlensio_exports_tests RESOURCE_LOCK wine_capture_devices)

add_test(NAME harrowlensio_export_table
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:harrowlensio>)
