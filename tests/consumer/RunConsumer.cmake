# Run by ctest with cmake -P: builds the client in tests/consumer in a fresh directory with the
# caller's compiler, build type and sanitizer, then runs it. MODE says how it finds the library:
#   subdirectory  the checkout, added as a subdirectory;
#   package       the install in PREFIX, through find_package;
#   pkg-config    the install in PREFIX, compiled and linked with what pkg-config alone gives.
# Needs MODE, CHECKOUT, BINARY_DIR, GENERATOR, COMPILER, BUILD_TYPE and SANITIZER; PREFIX and
# LIBDIR (relative to PREFIX) for the installed modes. Given the platform to build against as
# ANDROID_PLATFORM_INCLUDE_DIR and ANDROID_{utils,log,cutils,base}_LIBRARY, the client must
# come out compiled with that platform's headers and loading its libraries; without them it
# finds a platform as any client would.
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${BINARY_DIR}")
set(consumer "${CHECKOUT}/tests/consumer")

function(check what)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${result}")
  endif()
endfunction()

set(platform_libraries utils log cutils base)
set(platform "")
if(ANDROID_PLATFORM_INCLUDE_DIR)
  set(platform "-DANDROID_PLATFORM_INCLUDE_DIR=${ANDROID_PLATFORM_INCLUDE_DIR}")
  foreach(lib ${platform_libraries})
    if(NOT ANDROID_${lib}_LIBRARY)
      message(FATAL_ERROR "ANDROID_${lib}_LIBRARY is not given")
    endif()
    list(APPEND platform "-DANDROID_${lib}_LIBRARY=${ANDROID_${lib}_LIBRARY}")
  endforeach()
endif()

# Fails unless the given platform's include directory is among the system headers of
# compile_line.
function(check_platform_headers compile_line)
  if(NOT platform)
    return()
  endif()
  string(FIND "${compile_line}" "-isystem ${ANDROID_PLATFORM_INCLUDE_DIR} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the consumer was not compiled with the headers in "
                        "${ANDROID_PLATFORM_INCLUDE_DIR}: ${compile_line}")
  endif()
endfunction()

if(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND pkg-config --cflags --libs fenkconfigstore
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  check("pkg-config")
  check_platform_headers("${flags} ")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(FENK_SANITIZER "${SANITIZER}")
  include("${consumer}/SanitizerFlags.cmake")
  execute_process(
    COMMAND "${COMPILER}" -std=c++17 -Wall -Wextra -Werror ${FENK_CLIENT_SANITIZER_FLAGS}
            "${consumer}/main.cpp" ${flags} -o "${BINARY_DIR}/fenk_consumer"
    RESULT_VARIABLE result)
  check("compiling the consumer with pkg-config's flags")
else()
  if(MODE STREQUAL "subdirectory")
    set(source "-DFENK_CHECKOUT=${CHECKOUT}")
  elseif(MODE STREQUAL "package")
    set(source "-DCMAKE_PREFIX_PATH=${PREFIX}")
  else()
    message(FATAL_ERROR "MODE must be subdirectory, package or pkg-config")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${consumer}" -B "${BINARY_DIR}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
            "-DFENK_SANITIZER=${SANITIZER}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${platform} ${source}
    RESULT_VARIABLE result)
  check("configuring the consumer")
  # As many jobs as the CPUs this process may run on.
  execute_process(COMMAND nproc OUTPUT_VARIABLE jobs OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target fenk_consumer -j ${jobs}
                  RESULT_VARIABLE result)
  check("building the consumer")
  file(READ "${BINARY_DIR}/compile_commands.json" commands)
  string(JSON count LENGTH "${commands}")
  set(main_command "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    if(file STREQUAL "${consumer}/main.cpp")
      string(JSON main_command GET "${commands}" ${i} command)
    endif()
  endforeach()
  check_platform_headers("${main_command}")
endif()

# Each platform library that the client or the store names loads from the folder it was given
# in (the platform's own libraries name theirs as they were built).
function(check_platform_libraries)
  if(NOT platform)
    return()
  endif()
  execute_process(COMMAND ldd "${BINARY_DIR}/fenk_consumer" OUTPUT_VARIABLE loaded
                  RESULT_VARIABLE result)
  check("ldd")
  string(REGEX MATCH "libfenkconfigstore\\.so[^ ]* => ([^ ]*)" found "${loaded}")
  execute_process(COMMAND readelf -d "${BINARY_DIR}/fenk_consumer" "${CMAKE_MATCH_1}"
                  OUTPUT_VARIABLE named RESULT_VARIABLE result)
  check("readelf")
  set(checked "")
  foreach(lib ${platform_libraries})
    if(NOT named MATCHES "\\[lib${lib}\\.so")
      continue()
    endif()
    get_filename_component(wanted "${ANDROID_${lib}_LIBRARY}" DIRECTORY)
    string(REGEX MATCH "lib${lib}\\.so[^ ]* => ([^ ]*)" found "${loaded}")
    get_filename_component(from "${CMAKE_MATCH_1}" DIRECTORY)
    if(NOT from STREQUAL wanted)
      message(FATAL_ERROR "the consumer loads lib${lib} from '${from}', not ${wanted}:\n${loaded}")
    endif()
    list(APPEND checked ${lib})
  endforeach()
  list(FIND checked utils at)
  if(at EQUAL -1)
    message(FATAL_ERROR "neither the consumer nor the store names libutils:\n${named}")
  endif()
endfunction()
check_platform_libraries()

execute_process(COMMAND "${BINARY_DIR}/fenk_consumer" RESULT_VARIABLE result)
check("the consumer")
