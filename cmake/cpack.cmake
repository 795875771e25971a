# Release artefacts, one cpack run each: on Linux a .tar.gz and one .deb per install component
# from this build; on Windows one .zip holding the installed trees of both Windows builds, in
# x86/ and x64/.
set(CPACK_PACKAGE_NAME harrowlensio)
set(CPACK_PACKAGE_VENDOR "The Harrowlensio authors")
# Until a real address exists.
set(CPACK_PACKAGE_CONTACT "Harrowlensio maintainers <maintainers@harrowlensio.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME harrowlensio-${PROJECT_VERSION}-windows)
  set(HARROWLENSIO_ZIP_X86 ${PROJECT_SOURCE_DIR}/build/windows-x86 CACHE PATH "Build folder of the i686 DLL for the .zip")
  set(HARROWLENSIO_ZIP_X64 ${PROJECT_SOURCE_DIR}/build/windows-x64 CACHE PATH "Build folder of the x86-64 DLL for the .zip")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${HARROWLENSIO_ZIP_X86};Harrowlensio;ALL;/x86" "${HARROWLENSIO_ZIP_X64};Harrowlensio;ALL;/x64")
else()
  # The .tar.gz holds every component; the .deb files are one package per component.
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME harrowlensio-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev tool python dotnet)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE harrowlensio)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(about "Harrowlensio finds USB video-class cameras built on one family of camera
bridge chips and drives their snapshot latch, GPIO9 and the sensor's
autofocus through the camera's UVC extension unit.
")
  set(exact "libharrowlensio${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
  set(at_least "libharrowlensio${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})")
  # component|package|section|architecture|depends (the shared objects' are added)|description
  set(packages
    "runtime|libharrowlensio${PROJECT_VERSION_MAJOR}|libs|any||bridge-chip USB camera library: snapshot latch, GPIO, autofocus
${about}
This package holds the shared library that host programs load."
    "dev|libharrowlensio-dev|libdevel|any|${exact}|bridge-chip USB camera library: development files, simulated cameras
${about}
This package holds what a host is built with: the C and C++ headers, the
link for the linker, CMake and pkg-config files, the example hosts, and a
simulated library with two cameras, to try a host without a camera."
    "tool|harrowlens|utils|any||command-line tool for bridge-chip USB cameras
${about}
This package holds harrowlens, which asks a camera something from the
command line (or simulated cameras, with --sim), its manual page and bash
completion, and a udev rule that gives the user logged in at the seat
access to video nodes."
    "python|python3-harrowlensio|python|all|python3:any, ${at_least}|bridge-chip USB camera library: Python 3 binding
${about}
This package holds the Python 3 module harrowlensio (over ctypes)."
    "dotnet|harrowlensio-dotnet|cli-mono|all|${at_least}|bridge-chip USB camera library: .NET binding
${about}
This package holds the .NET binding, one C# file that a project adds,
with its how-to and an example host, in /usr/share/harrowlensio/dotnet
(Mono, .NET Framework 4.5 and .NET 6 or newer).")

  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc)
  set(changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
  add_custom_target(harrowlensio_changelog ALL DEPENDS ${changelog})
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides overrides REGEX "^[a-z]")
  foreach(entry IN LISTS packages)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    list(GET entry 2 section)
    list(GET entry 3 architecture)
    list(GET entry 4 depends)
    list(GET entry 5 description)
    string(TOUPPER ${component} c)
    set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section})
    set(CPACK_DEBIAN_${c}_DESCRIPTION "${description}")
    if(architecture STREQUAL "all")
      set(CPACK_DEBIAN_${c}_PACKAGE_ARCHITECTURE all)
    else()
      set(CPACK_DEBIAN_${c}_PACKAGE_SHLIBDEPS ON)
    endif()
    set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}")
    # Debian wants each package's copyright and changelog, and the answers to lintian's remarks.
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog} DESTINATION ${doc_dir}/${package}
            COMPONENT ${component})
    set(own ${overrides})
    list(FILTER own INCLUDE REGEX "^${package}: ")
    if(own)
      list(JOIN own "\n" own)
      string(APPEND own "\n")
      file(WRITE ${PROJECT_BINARY_DIR}/package/${package}.lintian-overrides "${own}")
      install(FILES ${PROJECT_BINARY_DIR}/package/${package}.lintian-overrides
              DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package} COMPONENT ${component})
    endif()
  endforeach()

  # The runtime's shlibs file is written here, not generated: CPack would write one for every
  # package with a shared object, the -dev's simulated library too. ldconfig runs from a trigger.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/shlibs.in ${PROJECT_BINARY_DIR}/package/shlibs @ONLY)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/shlibs ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  # Python's byte code, made and removed as Debian's Python packages do.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/python/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/python/prerm)
endif()

include(CPack)
