# The crash reporter: ptrace watchers of registered clients, the crash dump tool's launcher and
# the daemon's own fatal-signal handler.
target_sources(qxnetmgrd_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashReporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashWatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashDumpLauncher.cpp)
target_link_libraries(qxnetmgrd_core PUBLIC Threads::Threads)

if(CORVILO_TESTS AND NOT CORVILO_FUZZ)
  # A client that crashes on request, and a stand-in for the crash dump tool. Both are plain
  # programs without the sanitizers, whose own fault handlers would take the signals first.
  foreach(prog qxcrash_helper qxcrash_tool_standin)
    if(prog STREQUAL qxcrash_helper)
      add_executable(${prog} ${CMAKE_CURRENT_LIST_DIR}/tests/crash_helper.cpp)
      target_link_libraries(${prog} PRIVATE Threads::Threads)
    else()
      add_executable(${prog} ${CMAKE_CURRENT_LIST_DIR}/tests/crash_tool_standin.cpp)
    endif()
    target_compile_options(${prog} PRIVATE -fno-sanitize=all -O0)
    target_link_options(${prog} PRIVATE -fno-sanitize=all)
    set_target_properties(${prog} PROPERTIES AUTOMOC OFF)
  endforeach()

  corvilo_add_test(qxnetmgrd_crash_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/crash_reporter_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/crash_daemon_test.cpp
    LIBS qxnetmgrd_core corvilo_testsupport Qt6::Core
    TIMEOUT 60)
  target_compile_definitions(qxnetmgrd_crash_tests PRIVATE
    QXCRASH_HELPER_PATH="$<TARGET_FILE:qxcrash_helper>"
    QXCRASH_TOOL_STANDIN_PATH="$<TARGET_FILE:qxcrash_tool_standin>"
    QXNETMGRD_PATH="$<TARGET_FILE:qxnetmgrd>"
    QXCRASH_TOOL_INSTALL_DIR="${CMAKE_INSTALL_FULL_SBINDIR}")
  add_dependencies(qxnetmgrd_crash_tests qxcrash_helper qxcrash_tool_standin qxnetmgrd)
endif()

corvilo_add_fuzzer(qxnetmgrd_environ_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/environ_fuzz.cpp
  LIBS qxnetmgrd_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/environ_corpus)
