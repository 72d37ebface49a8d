# Helpers shared by every folder of the project.

# corvilo_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program; each test case becomes one CTest test.
function(corvilo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT CORVILO_TESTS OR CORVILO_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The environment travels as an "env" prefix: gtest_discover_tests loses escaped list
  # separators in ENVIRONMENT, and uses the emulator for both discovery and runs.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;QT_QPA_PLATFORM=offscreen;${T_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# corvilo_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# In the fuzz build: a libFuzzer program. In the ordinary build: the same entry point
# driven over the seed corpus once, as a regression test.
set_property(GLOBAL PROPERTY CORVILO_FUZZERS "")
function(corvilo_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(CORVILO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # scripts/fuzz.sh runs every fuzzer from the top of the build tree.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    set_property(GLOBAL APPEND PROPERTY CORVILO_FUZZERS "${name}|${F_CORPUS}")
  elseif(CORVILO_TESTS)
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
  endif()
endfunction()

# Writes the list of fuzzers and their corpora for scripts/fuzz.sh.
function(corvilo_finish_fuzzers)
  get_property(list GLOBAL PROPERTY CORVILO_FUZZERS)
  set(text "")
  set(targets "")
  foreach(item ${list})
    string(REPLACE "|" ";" parts "${item}")
    list(GET parts 0 fname)
    list(GET parts 1 fcorpus)
    string(APPEND text "${fname} ${fcorpus}\n")
    list(APPEND targets ${fname})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${text}")
  add_custom_target(fuzzers ALL DEPENDS ${targets})
endfunction()

# corvilo_add_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark program (not run by the tests).
function(corvilo_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVILO_BENCH OR CORVILO_FUZZ)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
