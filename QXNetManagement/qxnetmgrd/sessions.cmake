# Interface sessions, their limits, the per-user statistics store and the statistics request.
target_sources(qxnetmgrd_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/QXNetStorage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXIfSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXIfSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXSessionsManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXNetStatisticsCommandSrv.cpp)
target_link_libraries(qxnetmgrd_core PUBLIC QXNetCore corvilo_sysconfig QXRegistrationCore)

if(CORVILO_TESTS AND NOT CORVILO_FUZZ)
  find_program(SQLITE3_TOOL sqlite3)
  corvilo_add_test(qxnetmgrd_sessions_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/sessions_store_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sessions_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sessions_statistics_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sessions_registry_test.cpp
    LIBS qxnetmgrd_core corvilo_testsupport Qt6::Core)
  if(TARGET qxnetmgrd_sessions_tests)
    target_include_directories(qxnetmgrd_sessions_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
      ${PROJECT_SOURCE_DIR}/QXNetCore/tests)
    target_compile_definitions(qxnetmgrd_sessions_tests PRIVATE
      SQLITE3_TOOL="${SQLITE3_TOOL}"
      SESSIONS_WRITER_PATH="$<TARGET_FILE:qxnetmgrd_sessions_writer>")
    add_executable(qxnetmgrd_sessions_writer ${CMAKE_CURRENT_LIST_DIR}/tests/sessions_writer.cpp)
    target_link_libraries(qxnetmgrd_sessions_writer PRIVATE qxnetmgrd_core Qt6::Core)
    add_dependencies(qxnetmgrd_sessions_tests qxnetmgrd_sessions_writer)
  endif()
  corvilo_add_test(qxnetmgrd_sessions_daemon_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/sessions_daemon_test.cpp
    LIBS corvilo_daemon_under_test Qt6::Core
    TIMEOUT 120)
  if(TARGET qxnetmgrd_sessions_daemon_tests)
    target_compile_definitions(qxnetmgrd_sessions_daemon_tests PRIVATE SQLITE3_TOOL="${SQLITE3_TOOL}")
    add_dependencies(qxnetmgrd_sessions_daemon_tests qxnetmgrd_launchd)
  endif()
endif()

corvilo_add_fuzzer(qxnetmgrd_statistics_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/statistics_fuzz.cpp
  LIBS qxnetmgrd_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/statistics_corpus)
