# Tests of the main-application finder (private session bus), the daemon starter (stand-in
# launcher, temporary root) and the plug-in base (a real plug-in loaded by Qt).
if(NOT CORVILO_TESTS OR CORVILO_FUZZ)
  return()
endif()

add_library(qxcvl_test_plugin MODULE tests/test_plugin.cpp)
target_link_libraries(qxcvl_test_plugin PRIVATE QXNetWorker)

corvilo_add_test(qxnetworker_launch_tests
  SOURCES tests/finder_test.cpp tests/starter_test.cpp tests/plugin_test.cpp
  LIBS QXNetWorker corvilo_base corvilo_testsupport Qt6::DBus Qt6::Test)
add_dependencies(qxnetworker_launch_tests qxcvl_test_plugin)
target_compile_definitions(qxnetworker_launch_tests PRIVATE
  QXCVL_TEST_PLUGIN="$<TARGET_FILE:qxcvl_test_plugin>")
