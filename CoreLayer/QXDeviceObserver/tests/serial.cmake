# The serial I/O engine against the modem simulator.
corvilo_add_test(qxdeviceobserver_serial_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_engine_test.cpp
  LIBS QXDeviceObserver modemsim_fixture corvilo_base corvilo_testsupport Qt6::Core)
