# Helpers shared by every folder of the project.

# Install layout: our shared libraries and modules are private to the product and found through
# RUNPATH; helper programs that users do not start from a shell live in the libexec folder.
set(CORVILO_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/corvilo)
set(CORVILO_INSTALL_PLUGINDIR ${CORVILO_INSTALL_PRIVATE_LIBDIR}/plugins)
set(CORVILO_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/corvilo)
set(CORVILO_INSTALL_FULL_PRIVATE_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/corvilo)
set(CORVILO_INSTALL_FULL_PLUGINDIR ${CORVILO_INSTALL_FULL_PRIVATE_LIBDIR}/plugins)
set(CORVILO_INSTALL_FULL_LIBEXECDIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/corvilo)
set(CMAKE_INSTALL_RPATH ${CORVILO_INSTALL_FULL_PRIVATE_LIBDIR})
# Where systemd, udev and tmpfiles read the files of a system package (Debian 12's folders), or
# below the prefix for another prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(CORVILO_INSTALL_FULL_UNITDIR /lib/systemd/system)
  set(CORVILO_INSTALL_FULL_UDEVRULESDIR /lib/udev/rules.d)
  set(CORVILO_INSTALL_FULL_TMPFILESDIR /usr/lib/tmpfiles.d)
else()
  set(CORVILO_INSTALL_FULL_UNITDIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  set(CORVILO_INSTALL_FULL_UDEVRULESDIR ${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d)
  set(CORVILO_INSTALL_FULL_TMPFILESDIR ${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d)
endif()

# corvilo_install_library(<target>...): shared libraries and modules into the private folder.
# In the build tree too they share one folder (unless a target names its own), as installed: a
# program's RUNPATH then names one folder, not one per library, which the loader would search
# (with its hardware-capability subfolders) for every library it needs.
set(CORVILO_BUILD_PRIVATE_LIBDIR ${CMAKE_BINARY_DIR}/lib/corvilo)
function(corvilo_install_library)
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${CORVILO_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP)
  foreach(t ${ARGN})
    get_target_property(dir ${t} LIBRARY_OUTPUT_DIRECTORY)
    if(NOT dir)
      set(dir ${CORVILO_BUILD_PRIVATE_LIBDIR})
      set_target_properties(${t} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${dir})
    endif()
  endforeach()
endfunction()

# corvilo_install_helper(<target>...): programs that other programs start, into the libexec folder.
function(corvilo_install_helper)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CORVILO_INSTALL_LIBEXECDIR})
endfunction()

# corvilo_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program; each test case becomes one CTest test. The label "unit" marks tests that
# need no display, no root, no network, no bus and no device (the package build runs those).
function(corvilo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT CORVILO_TESTS OR CORVILO_FUZZ)
    return()
  endif()
  # Outside the label that CORVILO_TESTS_LABEL names, a test program is left out of the build and
  # of the tests (its target stays, for the folders' own settings of it).
  set(skip FALSE)
  if(CORVILO_TESTS_LABEL AND NOT CORVILO_TESTS_LABEL IN_LIST T_LABELS)
    set(skip TRUE)
  endif()
  if(skip)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(skip)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The leak check knows Qt's own end-of-process leaks (tools/testsupport/qt-lsan.supp, whose
  # lines a test's own suppressions file repeats) and sees whole stacks to match them.
  if(NOT T_ENV MATCHES "LSAN_OPTIONS=")
    list(PREPEND T_ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/testsupport/qt-lsan.supp")
  endif()
  # A folder whose tests never meet the D-Bus thread may keep fast unwinding
  # (CORVILO_TEST_ASAN_OPTIONS).
  if(NOT T_ENV MATCHES "ASAN_OPTIONS=")
    if(DEFINED CORVILO_TEST_ASAN_OPTIONS)
      list(PREPEND T_ENV "ASAN_OPTIONS=${CORVILO_TEST_ASAN_OPTIONS}")
    else()
      list(PREPEND T_ENV "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    endif()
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

# corvilo_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir] [UNIT_TIMEOUT s])
# In the fuzz build: a libFuzzer program. In the ordinary build: the same entry point
# driven over the seed corpus once, as a regression test.
set_property(GLOBAL PROPERTY CORVILO_FUZZERS "")
function(corvilo_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;UNIT_TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_UNIT_TIMEOUT)
    set(F_UNIT_TIMEOUT 10)
  endif()
  if(CORVILO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # scripts/fuzz.sh runs every fuzzer from the top of the build tree.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    set_property(GLOBAL APPEND PROPERTY CORVILO_FUZZERS "${name}|${F_CORPUS}|${F_UNIT_TIMEOUT}")
  elseif(CORVILO_TESTS)
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES LABELS unit)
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
    list(GET parts 2 ftimeout)
    string(APPEND text "${fname} ${ftimeout} ${fcorpus}\n")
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

# corvilo_install_manifest(): the installation's last rule. It lists every file the installation
# put down, itself included, in the libexec folder, where the uninstall script reads the list.
# Called deferred at the end of the top folder: with policy CMP0082 every subfolder's rules come
# before it in the install script.
function(corvilo_install_manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/InstallManifest.cmake.in ${PROJECT_BINARY_DIR}/InstallManifest.cmake @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/InstallManifest.cmake)
endfunction()
