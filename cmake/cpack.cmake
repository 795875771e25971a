# Release artefacts, one cpack run each: on Linux a .tar.gz and a .deb from this build; on
# Windows one .zip holding the installed trees of both Windows builds, in x86/ and x64/.
set(CPACK_PACKAGE_NAME harrowlensio)
set(CPACK_PACKAGE_VENDOR "The Harrowlensio authors")
# Until a real address exists.
set(CPACK_PACKAGE_CONTACT "Harrowlensio maintainers <maintainers@harrowlensio.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "snapshot latch, GPIO and autofocus of bridge-chip USB cameras")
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
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME harrowlensio-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Harrowlensio finds USB video-class cameras built on one family of camera
bridge chips and drives their snapshot latch, GPIO9 and the sensor's
autofocus through the camera's UVC extension unit. The package holds the
library, its header, CMake and pkg-config files, a simulated library for
trying a host without a camera, and a udev rule that gives the logged-in
user access to video nodes.")

  # The shlibs file is written here, not generated: the simulated library in its own folder has
  # the same SONAME, which a generated file would list twice. ldconfig runs from a trigger.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/shlibs.in ${PROJECT_BINARY_DIR}/package/shlibs @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/shlibs ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # Debian wants a copyright file, a changelog and the answers to lintian's remarks in the package.
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/harrowlensio)
  set(changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
  add_custom_target(harrowlensio_changelog ALL DEPENDS ${changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog} DESTINATION ${doc_dir})
  file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides overrides)
  file(WRITE ${PROJECT_BINARY_DIR}/package/lintian-overrides "${overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/package/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME harrowlensio)
endif()

include(CPack)
