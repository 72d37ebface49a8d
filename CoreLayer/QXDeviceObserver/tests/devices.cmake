# Device detection tests: the table, the database, devices, the queue, the monitor and the facade
# over a scripted device tree, and the same pipeline over udev under umockdev.
corvilo_add_fuzzer(devices_input_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/input_fuzz.cpp
  LIBS QXDeviceObserver
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus)

if(NOT CORVILO_TESTS OR CORVILO_FUZZ)
  return()
endif()

add_library(qxdo_testkit STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/FakeGsmKit.cpp)
target_include_directories(qxdo_testkit PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(qxdo_testkit PUBLIC QXDeviceObserver GTest::gtest corvilo_null_gsm_kit)

corvilo_add_test(devices_tests
  SOURCES tests/database_test.cpp tests/center_test.cpp tests/device_test.cpp tests/queue_test.cpp tests/monitor_test.cpp
          tests/facade_test.cpp tests/system_test.cpp
  LIBS QXDeviceObserver qxdo_testkit modemsim_fixture Qt6::Core)

# Under the umockdev preload: each test case is its own process with its own test bed.
corvilo_add_test(devices_udev_tests
  SOURCES tests/udev_test.cpp
  LIBS QXDeviceObserver qxdo_testkit modemsim_fixture corvilo_testbed Qt6::Core
  ENV LD_PRELOAD=libumockdev-preload.so.0
      ASAN_OPTIONS=verify_asan_link_order=0
      LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/lsan.supp)
