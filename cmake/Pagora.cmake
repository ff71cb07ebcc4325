find_package(GTest REQUIRED)
include(GoogleTest)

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
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Subdirs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PagoraFuzz.cmake)
