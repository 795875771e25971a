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

  # Components, one Debian package each (cmake/cpack.cmake): runtime, dev, tool, python, dotnet.
  install(TARGETS harrowlensio
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${lib_permissions} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(TARGETS harrowlensio_simulated
    RUNTIME DESTINATION ${HARROWLENSIO_SIM_DESTINATION} COMPONENT dev
    LIBRARY DESTINATION ${HARROWLENSIO_SIM_DESTINATION} PERMISSIONS ${lib_permissions} NAMELINK_SKIP COMPONENT dev
    ARCHIVE DESTINATION ${HARROWLENSIO_SIM_DESTINATION} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/include/harrowlensio.h ${PROJECT_SOURCE_DIR}/include/harrowlensio.hpp ${PROJECT_SOURCE_DIR}/include/harrowlensio_watcher.hpp
          ${HARROWLENSIO_GENERATED_INCLUDE}/harrowlensio_version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  # The .NET binding is a source file that a host project adds, with its how-to.
  install(FILES ${PROJECT_SOURCE_DIR}/dotnet/Harrowlensio.cs ${PROJECT_SOURCE_DIR}/dotnet/README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/harrowlensio/dotnet COMPONENT dotnet)
  if(TARGET harrowlens)
    install(TARGETS harrowlens RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
    if(NOT WIN32)
      # The manual compressed as Debian wants it, and the completion where bash-completion looks.
      set(manual ${PROJECT_BINARY_DIR}/package/harrowlens.1.gz)
      add_custom_command(OUTPUT ${manual}
        COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/tools/harrowlens/harrowlens.1 > ${manual}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/harrowlens/harrowlens.1 VERBATIM)
      add_custom_target(harrowlens_manual ALL DEPENDS ${manual})
      install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
      install(FILES ${PROJECT_SOURCE_DIR}/tools/harrowlens/harrowlens.bash-completion
              DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME harrowlens COMPONENT tool)
    endif()
  endif()
  if(NOT WIN32)
    # What a developer starts from: the example hosts with a project that builds them, and the
    # Python binding where Debian's Python finds it.
    install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c ${PROJECT_SOURCE_DIR}/examples/host.cpp
            ${PROJECT_SOURCE_DIR}/tests/package/CMakeLists.txt
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libharrowlensio-dev/examples COMPONENT dev)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/Host.cs
            DESTINATION ${CMAKE_INSTALL_DATADIR}/harrowlensio/dotnet COMPONENT dotnet)
    set(python_dir lib/python3/dist-packages)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/harrowlensio DESTINATION ${python_dir} COMPONENT python
            FILES_MATCHING PATTERN "*.py" PATTERN py.typed PATTERN __pycache__ EXCLUDE)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/python-METADATA.in ${PROJECT_BINARY_DIR}/package/METADATA @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/METADATA
            DESTINATION ${python_dir}/harrowlensio-${PROJECT_VERSION}.dist-info COMPONENT python)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/host.py
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-harrowlensio/examples COMPONENT python)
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
    install(FILES ${PROJECT_SOURCE_DIR}/src/api/Harrowlensio.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # A 32-bit host's calls carry decorated names (GetSnapLevel@0); the import library that the
      # example host links maps them to the plain exports, and is the one that ships.
      install(FILES ${PROJECT_SOURCE_DIR}/examples/harrowlensio-i686.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
              RENAME Harrowlensio-i686.def COMPONENT dev)
      install(FILES ${HARROWLENSIO_OUT}/import/libHarrowlensio.dll.a DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    endif()
  else()
    set(runtime_file ${CMAKE_INSTALL_LIBDIR}/libharrowlensio.so.${PROJECT_VERSION})
    set(link_property "IMPORTED_SONAME libharrowlensio.so.${PROJECT_VERSION_MAJOR}")
    set(pc_library harrowlensio)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/70-harrowlensio.rules DESTINATION lib/udev/rules.d COMPONENT tool)
  endif()

  set(package_dir ${PROJECT_BINARY_DIR}/package)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/harrowlensioConfig.cmake.in
    ${package_dir}/harrowlensioConfig.cmake INSTALL_DESTINATION ${HARROWLENSIO_PACKAGE_DESTINATION})
  write_basic_package_version_file(${package_dir}/harrowlensioConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${package_dir}/harrowlensioConfig.cmake ${package_dir}/harrowlensioConfigVersion.cmake
          DESTINATION ${HARROWLENSIO_PACKAGE_DESTINATION} COMPONENT dev)

  # The .pc file finds its prefix from where it lies, so an installed tree can be moved.
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/harrowlensio.pc.in ${package_dir}/harrowlensio.pc @ONLY)
  install(FILES ${package_dir}/harrowlensio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  include(${PROJECT_SOURCE_DIR}/cmake/cpack.cmake)
endfunction()
