# Device detection: udev for the device tree, the device database as a resource of the library.
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(QXDeviceObserver PRIVATE PkgConfig::LIBUDEV)
qt_add_resources(QXDeviceObserver devicedb
  PREFIX /QXDeviceObserver
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/Resources
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/Resources/DeviceDatabase.plist)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/Resources/DeviceDatabase.plist
  DESTINATION ${CMAKE_INSTALL_DATADIR}/corvilo/QXDeviceObserver)
# Linked beside the library as the product ships it; device detection calls only the kit.
foreach(lib QXNetWorker QXNetCore)
  if(TARGET ${lib})
    target_link_libraries(QXDeviceObserver PRIVATE ${lib})
  endif()
endforeach()
