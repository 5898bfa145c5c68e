# cpack -G DEB, from a build configured with -DCMAKE_INSTALL_PREFIX=/usr: one package for each
# component. libfenkconfigstore1 holds the shared libraries and declares their shlibs;
# libfenkconfigstore-dev what building against them needs; fenkconfig the tool. dpkg-shlibdeps
# derives the runtime dependencies (the platform's libraries through their private folder).
set(FENK_DEB_RUNTIME libfenkconfigstore${PROJECT_VERSION_MAJOR})
set(FENK_DEB_DEV libfenkconfigstore-dev)
set(FENK_DEB_TOOL fenkconfig)

set(CPACK_PACKAGE_CONTACT
  "fenkconfigstore maintainers <maintainers@users.noreply.c-seed-7a511d54.example>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description gives its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The packaging's own revision: the changelog names it, and it makes the packages non-native.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE fenkconfigstore)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Refuses a build for another prefix, whose files would land outside Debian's folders.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/DebPrefix.cmake)
set(CPACK_FENK_BUILD_PREFIX ${CMAKE_INSTALL_PREFIX})

get_target_property(store_dir fenkconfigstore BINARY_DIR)
get_target_property(hostplatform_dir hostplatform BINARY_DIR)
# The tool's own libraries are found in the build, the platform's in their private folder;
# the tool's dependency on the former is the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PC_ANDROID_LIBRARY_DIR} ${store_dir} ${hostplatform_dir})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${FENK_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is rebuilt by dpkg's ldconfig trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Android feature configuration store - shared libraries
libfenkconfigstore gives every native process that links it one process-wide
feature configuration store, android::FeatureConfigStore. On first use the
store reads the device's feature configuration files (the vendor base layer,
the OEM overlay and the regional xgm layer, in INI form) and then answers
whether a feature is supported, the value of one of its attributes, and the
merged list of all features.

This package holds the store's shared library and libfenkhostplatform, the
host services that stand in on a workstation for what an Android device
provides: the property service, the device root and the log.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${FENK_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
# The public headers include the platform's utils and cutils headers and iniparser's.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "android-libutils-dev, android-liblog-dev, android-libcutils-dev, android-libbase-dev, libiniparser-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Android feature configuration store - development files
libfenkconfigstore gives every native process that links it one process-wide
feature configuration store, android::FeatureConfigStore, which reads the
device's feature configuration files and answers feature queries.

This package holds what building against the store needs: the headers, the
unversioned library links, the pkg-config file fenkconfigstore.pc and the
CMake package fenkconfigstore.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${FENK_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "inspect the Android feature configuration of device trees and images
fenkconfig runs the Android feature configuration store offline, on a device
tree (a build's output folder) or on partition images, and shows what the
store loaded: the merged feature list, single answers, each layer's part in
them, the properties the load writes, every SKU, OEM and region variant side
by side, the difference between two trees, contradicted properties, and lint
of configuration files.")

# Debian's documents for each package: the copyright, the changelog and, where lintian is told
# why a finding stays, its overrides. Packages only; a plain install leaves them out.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian)
set(gz ${changelog}.gz)
add_custom_command(OUTPUT ${gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${changelog}
  COMMAND gzip -9nf ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  VERBATIM)
add_custom_target(fenk_deb_changelog ALL DEPENDS ${gz})
foreach(component runtime dev tool)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${CMAKE_CURRENT_LIST_DIR}/debian/${component}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} RENAME ${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

include(CPack)
