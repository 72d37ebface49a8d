# The crash reporter: the daemon's record of registered clients and its own fatal-signal handler;
# the crash watch qxcrashwatch, which a registering client starts beside itself as its own user
# and which watches it with ptrace and starts the crash dump tool when it crashes.
target_sources(qxnetmgrd_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashReporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashDumpLauncher.cpp)
target_link_libraries(qxnetmgrd_core PUBLIC Threads::Threads)

add_library(qxcrashwatch_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashWatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXCrashWatch.cpp)
target_include_directories(qxcrashwatch_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_compile_definitions(qxcrashwatch_core PRIVATE QXCRASHWATCH_VERSION="${PROJECT_VERSION}")
# Qt and the C library only: a copy of the program runs wherever it is put (tests run it as
# another user).
target_link_libraries(qxcrashwatch_core PUBLIC Qt6::Core Threads::Threads)
add_executable(qxcrashwatch ${CMAKE_CURRENT_LIST_DIR}/src/main_qxcrashwatch.cpp)
target_link_libraries(qxcrashwatch PRIVATE qxcrashwatch_core)
corvilo_install_helper(qxcrashwatch)
# The daemon checks a registering process's ids as the watch does.
target_link_libraries(qxnetmgrd_core PRIVATE qxcrashwatch_core)

if(CORVILO_TESTS AND NOT CORVILO_FUZZ)
  # A client that crashes on request, and a stand-in for the crash dump tool. Both are plain
  # programs without the sanitizers, whose own fault handlers would take the signals first.
  add_executable(qxcrash_helper ${CMAKE_CURRENT_LIST_DIR}/tests/crash_helper.cpp
    ${PROJECT_SOURCE_DIR}/QXNetManagement/QXNetWorker/src/CrashWatchStart.cpp)
  target_include_directories(qxcrash_helper PRIVATE ${PROJECT_SOURCE_DIR}/QXNetManagement/QXNetWorker/src)
  target_link_libraries(qxcrash_helper PRIVATE Threads::Threads)
  add_executable(qxcrash_tool_standin ${CMAKE_CURRENT_LIST_DIR}/tests/crash_tool_standin.cpp)
  foreach(prog qxcrash_helper qxcrash_tool_standin)
    target_compile_options(${prog} PRIVATE -fno-sanitize=all -O0)
    target_link_options(${prog} PRIVATE -fno-sanitize=all)
    set_target_properties(${prog} PROPERTIES AUTOMOC OFF)
  endforeach()

  corvilo_add_test(qxnetmgrd_crash_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/crash_reporter_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/crash_watch_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/crash_daemon_test.cpp
    LIBS qxnetmgrd_core qxcrashwatch_core corvilo_testsupport Qt6::Core
    # The watches write their crash records below the build, never in the user's home.
    ENV XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/crash-test-data
    TIMEOUT 90)
  target_compile_definitions(qxnetmgrd_crash_tests PRIVATE
    QXCRASH_HELPER_PATH="$<TARGET_FILE:qxcrash_helper>"
    QXCRASH_TOOL_STANDIN_PATH="$<TARGET_FILE:qxcrash_tool_standin>"
    QXCRASHWATCH_PATH="$<TARGET_FILE:qxcrashwatch>"
    QXCRASH_TOOL_INSTALL_DIR="${CMAKE_INSTALL_FULL_SBINDIR}"
    QXCRASHWATCH_INSTALL_DIR="${CORVILO_INSTALL_FULL_LIBEXECDIR}"
    QXCRASH_BUILD_VERSION="${PROJECT_VERSION}")
  add_dependencies(qxnetmgrd_crash_tests qxcrash_helper qxcrash_tool_standin qxcrashwatch qxnetmgrd)
endif()
