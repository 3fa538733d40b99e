# CivetWeb, the embedded HTTP server of the scripting interface, as Debian
# ships it: civetweb.h and libcivetweb.so, without a pkg-config file. Its
# CMake package cannot be used: besides the library it imports the server
# program /usr/bin/civetweb, which lives in a separate package, and stops
# the configuration when that is not installed. So header and library are
# found here and made into a target of our own.
if(TARGET merrow::civetweb)
  return()
endif()
find_path(CIVETWEB_INCLUDE_DIR civetweb.h)
find_library(CIVETWEB_LIBRARY NAMES civetweb)
if(NOT CIVETWEB_INCLUDE_DIR OR NOT CIVETWEB_LIBRARY)
  message(FATAL_ERROR "CivetWeb was not found (header: ${CIVETWEB_INCLUDE_DIR}, library: ${CIVETWEB_LIBRARY}); "
                      "scripts/deps.sh installs libcivetweb-dev")
endif()
add_library(merrow::civetweb UNKNOWN IMPORTED GLOBAL)
set_target_properties(merrow::civetweb PROPERTIES
  IMPORTED_LOCATION "${CIVETWEB_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${CIVETWEB_INCLUDE_DIR}")
