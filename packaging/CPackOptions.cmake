# Read by cpack once per generator.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "A Debian package installs into /usr, and the program must be built for the prefix it is "
    "installed to: configure this build folder with -DCMAKE_INSTALL_PREFIX=/usr "
    "(it has ${CPACK_PACKAGING_INSTALL_PREFIX}).")
endif()
