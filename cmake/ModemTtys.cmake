# The kernel tty kinds that modems are served as: the name the driver gives its tty nodes, which
# is also its name in /proc/devices (ttyUSB: the USB serial drivers, ttyACM: cdc-acm, ttyHS: hso,
# rfcomm: Bluetooth RFCOMM). The GSM device kit's port pattern and the daemon unit's device list
# are both made from this list.
set(CORVILO_MODEM_TTY_KINDS ttyUSB ttyACM ttyHS rfcomm)

# The kit's pattern of a modem port name: "^(ttyUSB|ttyACM|...)[0-9]+$".
list(JOIN CORVILO_MODEM_TTY_KINDS "|" _corvilo_tty_alternatives)
set(CORVILO_MODEM_TTY_PATTERN "^(${_corvilo_tty_alternatives})[0-9]+$")

# The unit's lines, one "DeviceAllow=char-<kind> rw" a kind.
set(CORVILO_MODEM_DEVICE_ALLOW "")
foreach(kind ${CORVILO_MODEM_TTY_KINDS})
  string(APPEND CORVILO_MODEM_DEVICE_ALLOW "DeviceAllow=char-${kind} rw\n")
endforeach()
string(STRIP "${CORVILO_MODEM_DEVICE_ALLOW}" CORVILO_MODEM_DEVICE_ALLOW)
