# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends from the
# shared libraries that the programs and the help module link, as
# dpkg-shlibdeps finds them, after the fixed ones.
#   TTO_SHLIBDEPS_FILES  the ELF files (a list)
#   TTO_SHLIBDEPS_DIR    a scratch folder
if(CPACK_GENERATOR STREQUAL "DEB")
  # dpkg-shlibdeps wants to stand in a source package.
  file(MAKE_DIRECTORY ${TTO_SHLIBDEPS_DIR}/debian)
  file(WRITE ${TTO_SHLIBDEPS_DIR}/debian/control
       "Source: transtempexorve\n\nPackage: transtempexorve\nArchitecture: any\n")
  set(arguments)
  foreach(file IN LISTS TTO_SHLIBDEPS_FILES)
    list(APPEND arguments -e ${file})
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
                  WORKING_DIRECTORY ${TTO_SHLIBDEPS_DIR}
                  OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${found}")
endif()
