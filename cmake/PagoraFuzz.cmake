# pagora_add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir> [DICT <file>])
#
# One fuzz target: SOURCES define LLVMFuzzerTestOneInput (and optionally
# LLVMFuzzerInitialize); LIBS are targets of this project that the entry
# point calls; CORPUS is the folder of hand-made seeds and DICT an optional
# libFuzzer dictionary, both relative to the calling CMakeLists.txt.
#
# - With PAGORA_FUZZ (clang only): the libFuzzer program fuzz_<name>, listed
#   in <build>/fuzz/targets.txt for scripts/fuzz.
# - With BUILD_TESTING: the plain program fuzz_<name>_replay, which feeds
#   every file of the corpus to the same entry point, registered as the CTest
#   test fuzz_replay.<name>; it builds with any compiler and runs under the
#   sanitizers of the test build.
#
# A target whose LIBS are not all built yet is left out with a note.
function(pagora_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES OR NOT F_CORPUS)
    message(FATAL_ERROR "pagora_add_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  foreach(lib IN LISTS F_LIBS)
    if(NOT TARGET ${lib})
      message(STATUS "Fuzz target ${name} left out: ${lib} is not built")
      return()
    endif()
  endforeach()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "pagora_add_fuzz_target(${name}): no corpus folder ${corpus}")
  endif()
  set(dict "")
  if(F_DICT)
    get_filename_component(dict ${F_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()

  if(PAGORA_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} pagora_fuzz_support)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(pagora_fuzz fuzz_${name})
    set_property(GLOBAL APPEND PROPERTY PAGORA_FUZZ_TARGETS
      "${name}\t$<TARGET_FILE:fuzz_${name}>\t${corpus}\t${dict}")
  endif()

  if(BUILD_TESTING)
    add_executable(fuzz_${name}_replay ${F_SOURCES})
    target_link_libraries(fuzz_${name}_replay PRIVATE ${F_LIBS} pagora_fuzz_support pagora_fuzz_replay)
    # Added as ctest reads this folder, as a test program's tests are: ctest
    # reads a folder's included files before the tests added here, and the
    # cap on every test's time that follows must find this one.
    set(test_file ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay.${name}.cmake)
    file(GENERATE OUTPUT ${test_file} CONTENT
      "add_test(fuzz_replay.${name} [==[$<TARGET_FILE:fuzz_${name}_replay>]==] [==[${corpus}]==])
set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit TIMEOUT 300)
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${test_file})
    pagora_cap_test_timeouts(fuzz_replay.${name} 300 fuzz_replay.${name})
    set_property(GLOBAL APPEND PROPERTY PAGORA_FUZZ_REPLAYED ${name})
  endif()
endfunction()

# Writes the list that scripts/fuzz reads: one target a line, its name, its
# program, its corpus folder and its dictionary (may be empty), tab-separated.
# Called once, after every target was added.
#
# With BUILD_TESTING, the test fuzz_list holds `scripts/fuzz --list` to the
# targets added here. It runs a copy of the script (and of the stop it
# sources) beside a copy of fuzz/CMakeLists.txt and nothing else: listing
# needs no build tree.
function(pagora_write_fuzz_target_list)
  if(PAGORA_FUZZ)
    get_property(lines GLOBAL PROPERTY PAGORA_FUZZ_TARGETS)
    list(JOIN lines "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${text}\n")
  endif()
  if(BUILD_TESTING)
    get_property(names GLOBAL PROPERTY PAGORA_FUZZ_REPLAYED)
    list(JOIN names "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/replayed.txt CONTENT "${text}\n")
    add_test(NAME fuzz_list COMMAND bash -c [[
      set -e
      tree=$(mktemp -d)
      trap 'rm -rf "$tree"' EXIT
      mkdir "$tree/scripts" "$tree/fuzz"
      cp "$0" "$tree/scripts/fuzz"
      cp "$(dirname "$0")/stop.sh" "$tree/scripts/stop.sh"
      cp "$1" "$tree/fuzz/CMakeLists.txt"
      diff <("$tree/scripts/fuzz" --list) "$2"]]
      ${PROJECT_SOURCE_DIR}/scripts/fuzz ${PROJECT_SOURCE_DIR}/fuzz/CMakeLists.txt ${CMAKE_BINARY_DIR}/fuzz/replayed.txt)
    set_tests_properties(fuzz_list PROPERTIES LABELS unit)
  endif()
endfunction()
