# Run by ctest with cmake -P: copies the platform's headers (ANDROID_PLATFORM_INCLUDE_DIR) and
# libraries (ANDROID_{utils,log,cutils,base}_LIBRARY, with the links that lead to them) into
# DESTINATION/include and DESTINATION/lib, as another build of the platform would lie.
file(REMOVE_RECURSE "${DESTINATION}")
file(COPY "${ANDROID_PLATFORM_INCLUDE_DIR}/" DESTINATION "${DESTINATION}/include")
foreach(lib utils log cutils base)
  file(COPY "${ANDROID_${lib}_LIBRARY}" DESTINATION "${DESTINATION}/lib" FOLLOW_SYMLINK_CHAIN)
endforeach()
