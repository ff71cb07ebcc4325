find_package(GTest REQUIRED)
include(GoogleTest)

# Every symbol is bound as a program starts, not at its first call: programs
# do not link again when a library they load changes, so a symbol gone from
# the library would otherwise fail only on the path that calls it, late or
# never in a test. Bound at start, every test that starts the program fails
# at once, with the symbol's name.
add_link_options(LINKER:-z,now)

# pagora_cap_test_timeouts(<name> <seconds> <tests>): lowers the TIMEOUT of
# <tests> (names, or a variable's reference for ctest to expand), <seconds>
# of their own, to PAGORA_TEST_TIMEOUT when ctest runs with a lower one
# (scripts/test --timeout). ctest's own --timeout sets only the time of a
# test without a TIMEOUT, and the property's value is written at configure
# time: the cap is applied as ctest reads this folder's tests, in a file it
# includes after them. So <tests> must be added by a file ctest includes
# before it (as a test program's discovered tests are), not by add_test(),
# whose tests ctest reads after every included file.
function(pagora_cap_test_timeouts name seconds tests)
  # Written only when it changes, so that ctest never lists a test program
  # again for it.
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_timeout_cap.cmake CONTENT [[
set(pagora_tests @tests@)
if(pagora_tests AND "$ENV{PAGORA_TEST_TIMEOUT}" MATCHES "^[1-9][0-9]*$" AND "$ENV{PAGORA_TEST_TIMEOUT}" LESS @seconds@)
  set_tests_properties(${pagora_tests} PROPERTIES TIMEOUT "$ENV{PAGORA_TEST_TIMEOUT}")
endif()
]] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_timeout_cap.cmake)
endfunction()

# pagora_add_gtest(<name> SOURCES ... [LIBS ...] [LABEL unit|e2e]
#                  [RESOURCE_LOCK lock] [TIMEOUT s])
# One gtest executable per module; every test case becomes a CTest test
# named "<name>.<Suite>.<Case>" so that `ctest -R <name>` selects a module.
function(pagora_add_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    # Test discovery passes properties on as a flat list, so a second lock
    # would silently become a property name: tests that touch several fixed
    # resources share one lock named for the group.
    list(LENGTH T_RESOURCE_LOCK lock_count)
    if(lock_count GREATER 1)
      message(FATAL_ERROR "${name}: give one RESOURCE_LOCK, not ${T_RESOURCE_LOCK}")
    endif()
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The discovery leaves the names in <name>_TESTS.
  pagora_cap_test_timeouts(${name} ${T_TIMEOUT} "\${${name}_TESTS}")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Subdirs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PagoraFuzz.cmake)
