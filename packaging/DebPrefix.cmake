# Read by cpack before it packages. A Debian package's files belong under /usr, where the build
# must have been configured to put them: the library folder and the run paths follow the prefix.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_FENK_BUILD_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr; "
                      "this one installs into ${CPACK_FENK_BUILD_PREFIX}")
endif()
