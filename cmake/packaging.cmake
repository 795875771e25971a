# How the libraries ship: install rules, the CMake and pkg-config package files, the DLLs' version
# resource, and the release artefacts (CPack). The project's one version goes into all of them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
if(WIN32)
  enable_language(RC)
endif()

# The simulated library installs beside the real one, in a folder of its own, so that a host
# loads it instead by putting that folder first in its search path.
if(WIN32)
  set(HARROWLENSIO_SIM_DESTINATION ${CMAKE_INSTALL_BINDIR}/sim)
else()
  set(HARROWLENSIO_SIM_DESTINATION ${CMAKE_INSTALL_LIBDIR}/harrowlensio/sim)
endif()
set(HARROWLENSIO_PACKAGE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/harrowlensio)

# The version resource that Explorer's properties and objdump show.
function(harrowlensio_version_resource target description)
  set(HARROWLENSIO_FILE_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/src/api/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()

# Runs when the top-level CMakeLists.txt is done, so that every target that ships (the tool's too)
# exists whatever the order of the add_subdirectory calls.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL harrowlensio_install)
function(harrowlensio_install)
  set(lib_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(WIN32)
    set_target_properties(harrowlensio harrowlensio_simulated PROPERTIES VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    harrowlensio_version_resource(harrowlensio "Harrowlensio bridge camera library")
    harrowlensio_version_resource(harrowlensio_simulated "Harrowlensio bridge camera library (simulated cameras)")
  else()
    set_target_properties(harrowlensio harrowlensio_simulated PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()

  install(TARGETS harrowlensio
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${lib_permissions}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS harrowlensio_simulated
    RUNTIME DESTINATION ${HARROWLENSIO_SIM_DESTINATION}
    LIBRARY DESTINATION ${HARROWLENSIO_SIM_DESTINATION} PERMISSIONS ${lib_permissions} NAMELINK_SKIP
    ARCHIVE DESTINATION ${HARROWLENSIO_SIM_DESTINATION} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/include/harrowlensio.h ${PROJECT_SOURCE_DIR}/include/harrowlensio.hpp ${PROJECT_SOURCE_DIR}/include/harrowlensio_watcher.hpp
          ${HARROWLENSIO_GENERATED_INCLUDE}/harrowlensio_version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The .NET binding is a source file that a host project adds, with its how-to.
  install(FILES ${PROJECT_SOURCE_DIR}/dotnet/Harrowlensio.cs ${PROJECT_SOURCE_DIR}/dotnet/README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/harrowlensio/dotnet)
  if(TARGET harrowlens)
    install(TARGETS harrowlens RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(NOT WIN32)
      # The manual compressed as Debian wants it, and the completion where bash-completion looks.
      set(manual ${PROJECT_BINARY_DIR}/package/harrowlens.1.gz)
      add_custom_command(OUTPUT ${manual}
        COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/tools/harrowlens/harrowlens.1 > ${manual}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/harrowlens/harrowlens.1 VERBATIM)
      add_custom_target(harrowlens_manual ALL DEPENDS ${manual})
      install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      install(FILES ${PROJECT_SOURCE_DIR}/tools/harrowlens/harrowlens.bash-completion
              DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME harrowlens)
    endif()
  endif()
  if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows-README.txt DESTINATION . RENAME README.txt)
  endif()

  if(WIN32)
    set(runtime_file ${CMAKE_INSTALL_BINDIR}/Harrowlensio.dll)
    set(implib_file ${CMAKE_INSTALL_LIBDIR}/libHarrowlensio.dll.a)
    set(link_property "IMPORTED_IMPLIB \"\${PACKAGE_PREFIX_DIR}/${implib_file}\"")
    set(pc_library Harrowlensio)
    install(FILES ${PROJECT_SOURCE_DIR}/src/api/Harrowlensio.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # A 32-bit host's calls carry decorated names (GetSnapLevel@0); the import library that the
      # example host links maps them to the plain exports, and is the one that ships.
      install(FILES ${PROJECT_SOURCE_DIR}/examples/harrowlensio-i686.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
              RENAME Harrowlensio-i686.def)
      install(FILES ${PROJECT_BINARY_DIR}/examples/libHarrowlensio-host.a DESTINATION ${CMAKE_INSTALL_LIBDIR}
              RENAME libHarrowlensio.dll.a)
    endif()
  else()
    set(runtime_file ${CMAKE_INSTALL_LIBDIR}/libharrowlensio.so.${PROJECT_VERSION})
    set(link_property "IMPORTED_SONAME libharrowlensio.so.${PROJECT_VERSION_MAJOR}")
    set(pc_library harrowlensio)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/70-harrowlensio.rules DESTINATION lib/udev/rules.d)
  endif()

  set(package_dir ${PROJECT_BINARY_DIR}/package)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/harrowlensioConfig.cmake.in
    ${package_dir}/harrowlensioConfig.cmake INSTALL_DESTINATION ${HARROWLENSIO_PACKAGE_DESTINATION})
  write_basic_package_version_file(${package_dir}/harrowlensioConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${package_dir}/harrowlensioConfig.cmake ${package_dir}/harrowlensioConfigVersion.cmake
          DESTINATION ${HARROWLENSIO_PACKAGE_DESTINATION})

  # The .pc file finds its prefix from where it lies, so an installed tree can be moved.
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/harrowlensio.pc.in ${package_dir}/harrowlensio.pc @ONLY)
  install(FILES ${package_dir}/harrowlensio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  include(${PROJECT_SOURCE_DIR}/cmake/cpack.cmake)
endfunction()
