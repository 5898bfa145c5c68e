# The installed fenkconfigstore: fenkconfigstore::fenkconfigstore, the store and its public
# header, and fenkconfigstore::hostplatform, the host services and their hostplatform/ header.
# Both bring the platform's headers and libraries from their own folder, and iniparser's.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/AndroidPlatform.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Iniparser.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/fenkconfigstoreTargets.cmake)
