# The serial engine calls the GSM device kit's AT trace.
target_link_libraries(QXDeviceObserver PUBLIC QXGsmKit)
