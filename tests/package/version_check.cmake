# The version is set once, in project(); the files that must carry it as text (the Python
# package, the Debian changelog) are checked against it. Run as
# cmake -DVERSION=<project version> -DROOT=<source tree> -P version_check.cmake
set(failed "")
function(expect_start file want)
  file(STRINGS ${ROOT}/${file} lines REGEX "^${ARGN}")
  list(GET lines 0 have)
  string(FIND "${have}" "${want}" at)
  if(NOT at EQUAL 0)
    set(failed "${failed}${file}: '${have}' does not start with '${want}'\n" PARENT_SCOPE)
  endif()
endfunction()
expect_start(python/harrowlensio/__init__.py "__version__ = \"${VERSION}\"" "__version__ = ")
expect_start(cmake/debian/changelog "harrowlensio (${VERSION}) " "harrowlensio ")
if(failed)
  message(FATAL_ERROR "The version of project() is ${VERSION}, but\n${failed}")
endif()
