# cpack -G DEB: one package with everything the install holds. dpkg-shlibdeps finds the
# runtime dependencies (the platform's libraries through their folder, iniparser, the C++
# runtime); building against the headers also needs the development packages.
set(CPACK_PACKAGE_NAME fenkconfigstore)
set(CPACK_PACKAGE_CONTACT "fenkconfigstore developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PC_ANDROID_LIBRARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "android-libutils-dev, android-liblog-dev, android-libcutils-dev, android-libbase-dev, libiniparser-dev")
# fenkconfig --image reads EROFS images with dump.erofs and fsck.erofs inside bubblewrap.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "erofs-utils, bubblewrap")
include(CPack)
