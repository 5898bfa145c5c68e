# Run by ctest with cmake -P: configures and builds the consumer project in a fresh
# directory with the caller's compiler, build type and sanitizer, then runs it.
# Needs CHECKOUT, BINARY_DIR, GENERATOR, COMPILER, BUILD_TYPE and SANITIZER.
file(REMOVE_RECURSE "${BINARY_DIR}")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${CHECKOUT}/tests/consumer" -B "${BINARY_DIR}" -G "${GENERATOR}"
          "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
          "-DFENK_SANITIZER=${SANITIZER}" "-DFENK_CHECKOUT=${CHECKOUT}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed: ${result}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target fenk_consumer -j 8
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the consumer failed: ${result}")
endif()

execute_process(COMMAND "${BINARY_DIR}/fenk_consumer" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer failed: ${result}")
endif()
