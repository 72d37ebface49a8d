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

# The kernel module that registers each kind's name in /proc/devices (the USB serial core, which
# option, sierra and visor load, for ttyUSB). systemd resolves "char-<kind>" when the service
# starts, so the unit loads these first: a modem whose driver loads later is still allowed.
set(CORVILO_MODEM_TTY_MODULE_ttyUSB usbserial)
set(CORVILO_MODEM_TTY_MODULE_ttyACM cdc_acm)
set(CORVILO_MODEM_TTY_MODULE_ttyHS hso)
set(CORVILO_MODEM_TTY_MODULE_rfcomm rfcomm)

# The unit's lines, "Wants=" and "After=" of one modprobe@<module>.service a kind.
set(CORVILO_MODEM_MODULE_UNITS "")
foreach(kind ${CORVILO_MODEM_TTY_KINDS})
  if(NOT DEFINED CORVILO_MODEM_TTY_MODULE_${kind})
    message(FATAL_ERROR "ModemTtys.cmake: no kernel module named for the tty kind ${kind}")
  endif()
  string(APPEND CORVILO_MODEM_MODULE_UNITS
         "Wants=modprobe@${CORVILO_MODEM_TTY_MODULE_${kind}}.service\nAfter=modprobe@${CORVILO_MODEM_TTY_MODULE_${kind}}.service\n")
endforeach()
string(STRIP "${CORVILO_MODEM_MODULE_UNITS}" CORVILO_MODEM_MODULE_UNITS)
