# Connections: the start and stop requests, the post-configuration of DNS and MTU, the connect
# script check, the PPP controller with its bus publication, and pppd's log of each user.
target_sources(qxnetmgrd_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/QXConnectScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXRequester.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXNetConnectCommandSrv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXNetPostConfigCommandSrv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXConnections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/QXPppLogs.cpp)
target_link_libraries(qxnetmgrd_core PUBLIC QXNetCore corvilo_sysconfig Qt6::DBus)

if(CORVILO_TESTS AND NOT CORVILO_FUZZ)
  corvilo_add_test(qxnetmgrd_connection_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/connections_test.cpp
    LIBS qxnetmgrd_core modemsim_fixture corvilo_testsupport Qt6::Core
    ENV CORVILO_RESOLVER=recorded CORVILO_CONSOLE_USER=
    TIMEOUT 180)
endif()
