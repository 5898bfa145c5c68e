# Run by ctest with cmake -P: builds the client in tests/consumer in a fresh directory with the
# caller's compiler, build type and sanitizer, then runs it. MODE says how it finds the library:
#   subdirectory  the checkout, added as a subdirectory;
#   package       the install in PREFIX, through find_package;
#   pkg-config    the install in PREFIX, compiled and linked with what pkg-config alone gives.
# Needs MODE, CHECKOUT, BINARY_DIR, GENERATOR, COMPILER, BUILD_TYPE and SANITIZER; PREFIX and
# LIBDIR (relative to PREFIX) for the installed modes.
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${BINARY_DIR}")
set(consumer "${CHECKOUT}/tests/consumer")

function(check what)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${result}")
  endif()
endfunction()

if(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND pkg-config --cflags --libs fenkconfigstore
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  check("pkg-config")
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
            "-DFENK_SANITIZER=${SANITIZER}" ${source}
    RESULT_VARIABLE result)
  check("configuring the consumer")
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target fenk_consumer -j 8
                  RESULT_VARIABLE result)
  check("building the consumer")
endif()

execute_process(COMMAND "${BINARY_DIR}/fenk_consumer" RESULT_VARIABLE result)
check("the consumer")
