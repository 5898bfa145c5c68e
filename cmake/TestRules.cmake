# How long each test may take, so that every build finishes its tests on a loaded 2-core
# machine as on a big one. A test directory calls fenk_test_rules() before its first test.
#
# Every test has a timeout: FENK_TEST_SECONDS times 4 times the build's slowdown, unless it
# declares what it takes. A test that takes more than 5 seconds in the normal build on 2 busy
# cores declares it:
#
#   fenk_slow_test(NAME SECONDS [BUILDS])
#
# SECONDS is what it takes there (taskset -c 0,1 ctest -j 2, beside the other tests); its
# timeout is 4 times that, times the slowdown unless BUILDS says that its time is a compiler's
# (a nested build), which no sanitizer of this build slows; never less than the default. It is labelled "slow" (ctest -LE
# slow leaves those out), and its cost makes a fresh ctest start it among the first.
# A slow test whose work can be sized (cases, variants, rounds) reads FENK_TEST_SLOWDOWN from its
# environment and divides its work by it where what is left still shows the fault it looks for.
#
# A test that only repeats under a sanitizer what the normal build proves is added only in the
# builds where it tells something, with the reason next to its if().

# How many times slower than the normal build this build runs the tool and the library (the
# store's load is 3 to 4 times slower under ASan+UBSan, 8 to 12 times under TSan).
if(FENK_SANITIZER STREQUAL "address")
  set(FENK_TEST_SLOWDOWN 4)
elseif(FENK_SANITIZER STREQUAL "thread")
  set(FENK_TEST_SLOWDOWN 12)
else()
  set(FENK_TEST_SLOWDOWN 1)
endif()
# What a test that declares nothing may take in the normal build on 2 busy cores.
set(FENK_TEST_SECONDS 15)
math(EXPR FENK_TEST_TIMEOUT "4 * ${FENK_TEST_SECONDS} * ${FENK_TEST_SLOWDOWN}")

# At the end of the calling directory, every test there that has no timeout gets the default.
function(fenk_test_rules)
  cmake_language(DEFER CALL _fenk_default_timeouts)
endfunction()

function(_fenk_default_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${FENK_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()

function(fenk_slow_test name seconds)
  cmake_parse_arguments(PARSE_ARGV 2 arg "BUILDS" "" "")
  set(slowdown ${FENK_TEST_SLOWDOWN})
  if(arg_BUILDS)
    set(slowdown 1)
  endif()
  math(EXPR timeout "4 * ${seconds} * ${slowdown}")
  if(timeout LESS FENK_TEST_TIMEOUT)
    set(timeout ${FENK_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} COST ${seconds})
  set_property(TEST ${name} APPEND PROPERTY LABELS slow)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT FENK_TEST_SLOWDOWN=${FENK_TEST_SLOWDOWN})
endfunction()

# gtest_discover_tests with the default timeout for each test it finds.
function(fenk_gtest target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${FENK_TEST_TIMEOUT})
endfunction()
