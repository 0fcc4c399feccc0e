# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per folder; its tests, if any, in tests/ beside it as one
# test program. Sources are globbed so that a new capability is one new pair of files.
# QT marks a library of the application layer: its tests run a QApplication on the
# offscreen platform and may write screenshots into screens/. TEST_LAUNCHER is a
# command the test program runs under, TEST_ARGS more arguments for it.

# A test program's bound: ctest's TIMEOUT, and the same number handed to the program,
# which says a little before it which test runs and where its threads are. A bound
# guards against a hang and is no measure of speed: at least five times the program's
# quiet time, ten times for a program that runs a page engine.
function(rivela_test_bound test seconds)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "RIVELA_TEST_BOUND_SECONDS=${seconds}")
endfunction()

function(rivela_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;PRIVATE_DEPS;TEST_LAUNCHER;TEST_ARGS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(RIVELA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${name}_tests ${_tests})
      set(_env "UBSAN_OPTIONS=print_stacktrace=1;${RIVELA_LEAK_CHECK}")
      if(ARG_QT)
        target_link_libraries(${name}_tests PRIVATE ${name} rivela_testing_qt)
        list(APPEND _env "QT_QPA_PLATFORM=offscreen" "${RIVELA_FONT_LEAKS}")
      else()
        target_link_libraries(${name}_tests PRIVATE ${name} rivela_testing_main)
      endif()
      add_test(NAME ${name} COMMAND ${ARG_TEST_LAUNCHER} $<TARGET_FILE:${name}_tests> --gtest_brief=1 ${ARG_TEST_ARGS})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}")
      rivela_test_bound(${name} 1500)
    endif()
  endif()
endfunction()

# Extra libraries a library's tests need (oracles such as Eigen or CGAL).
function(rivela_test_deps name)
  if(TARGET ${name}_tests)
    target_link_libraries(${name}_tests PRIVATE ${ARGN})
  endif()
endfunction()

# A libFuzzer target for one reader, built by clang (the fuzzer runtime is clang's)
# straight from the reader's own sources, with AddressSanitizer and
# UndefinedBehaviorSanitizer; the test command runs it for a few seconds from its seed
# corpus. Each seed takes at most a tenth of the fuzzer's 10 s for an input on a quiet
# machine: a machine loaded three times over its cores runs it ten times slower. QT links
# Qt Core; LIBS are further libraries by their link flags; DEPENDS names the headers whose
# change rebuilds it.
find_program(RIVELA_CLANGXX NAMES clang++ clang++-14)
if(RIVELA_TESTS AND RIVELA_CLANGXX AND NOT DEFINED RIVELA_LIBFUZZER)
  # clang without its runtime libraries cannot link a fuzz target.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzcheck/probe.cpp
       "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${RIVELA_CLANGXX} -fsanitize=fuzzer,address,undefined ${CMAKE_BINARY_DIR}/fuzzcheck/probe.cpp
                          -o ${CMAKE_BINARY_DIR}/fuzzcheck/probe
                  RESULT_VARIABLE _fuzz_result OUTPUT_QUIET ERROR_QUIET)
  if(_fuzz_result EQUAL 0)
    set(RIVELA_LIBFUZZER ON CACHE BOOL "clang links libFuzzer targets")
  else()
    set(RIVELA_LIBFUZZER OFF CACHE BOOL "clang links libFuzzer targets")
    message(WARNING "clang cannot link libFuzzer targets (libclang-rt missing?): the fuzz tests are left out")
  endif()
endif()
function(rivela_fuzz_target name)
  cmake_parse_arguments(ARG "QT" "SECONDS;CORPUS" "SOURCES;DEPENDS;LIBS" ${ARGN})
  if(NOT RIVELA_TESTS OR NOT RIVELA_CLANGXX OR NOT RIVELA_LIBFUZZER)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 5)
  endif()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name})
  set(_qt)
  if(ARG_QT)
    # Qt is built to be linked into position-independent code only.
    set(_qt -fPIC "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>"
            $<TARGET_FILE:Qt6::Core>)
  endif()
  add_custom_command(OUTPUT ${_out}
    COMMAND ${RIVELA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${PROJECT_SOURCE_DIR} ${ARG_SOURCES} ${_qt} ${ARG_LIBS} -o ${_out}
    DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS}
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Building the fuzz target ${name} with clang")
  add_custom_target(${name} ALL DEPENDS ${_out})
  # New inputs go to a corpus in the build tree; the seeds in the source tree stay read-only.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}_corpus)
  add_test(NAME ${name} COMMAND ${_out} -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048
           -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz/
           -print_final_stats=1 ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}_corpus ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${RIVELA_LEAK_CHECK};UBSAN_OPTIONS=print_stacktrace=1"
                       LABELS fuzz)
endfunction()

# The full libGL (GLVND's libOpenGL lacks them): the design window's renderer takes its
# buffer-object entry points from it. It often stands on a link line before the renderer
# library that needs it, where --as-needed would drop it, so it is kept as needed.
find_library(RIVELA_LIBGL GL REQUIRED)
add_library(rivela_libgl INTERFACE)
target_link_libraries(rivela_libgl INTERFACE -Wl,--push-state,--no-as-needed ${RIVELA_LIBGL} -Wl,--pop-state)

# The small-screen runs of a Qt library's test program: its tests named *SmallScreen*
# once more on an offscreen screen of a small laptop (1024 x 600) and once on one of
# 700 x 400, each an entry of its own (elsewhere those tests skip). Further environment
# entries follow the name.
function(rivela_small_screen_tests name)
  if(NOT TARGET ${name}_tests)
    return()
  endif()
  foreach(_size 1024x600 700x400)
    string(REPLACE "x" ";" _sides ${_size})
    list(GET _sides 0 _width)
    list(GET _sides 1 _height)
    set(_config ${CMAKE_BINARY_DIR}/offscreen-${_size}.json)
    file(WRITE ${_config}
         "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": ${_width}, \"height\": ${_height}}]}\n")
    add_test(NAME ${name}_screen_${_size} COMMAND $<TARGET_FILE:${name}_tests> --gtest_brief=1 --gtest_filter=*SmallScreen*)
    set_tests_properties(${name}_screen_${_size} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${_config};RIVELA_SMALL_SCREEN=${_size};UBSAN_OPTIONS=print_stacktrace=1;${RIVELA_LEAK_CHECK};${RIVELA_FONT_LEAKS};${ARGN}")
    rivela_test_bound(${name}_screen_${_size} 1500)
  endforeach()
endfunction()
