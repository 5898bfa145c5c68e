# The platform's own host libraries as Debian packages them (android-lib*-dev): headers in
# an android folder of the include directory, libraries in an android folder of the multiarch
# library directory, and no pkg-config files. Gives android::utils, android::log,
# android::cutils and android::base; their headers are system headers.
find_path(ANDROID_PLATFORM_INCLUDE_DIR utils/String8.h PATH_SUFFIXES android REQUIRED)

foreach(lib utils log cutils base)
  find_library(ANDROID_${lib}_LIBRARY ${lib} PATH_SUFFIXES android NO_CMAKE_SYSTEM_PATH
               PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED)
  if(NOT TARGET android::${lib})
    add_library(android::${lib} SHARED IMPORTED GLOBAL)
    set_target_properties(android::${lib} PROPERTIES
      IMPORTED_LOCATION "${ANDROID_${lib}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${ANDROID_PLATFORM_INCLUDE_DIR}")
  endif()
endforeach()
