// The device-recognition log: nothing in the system provides a named log, so every line goes to
// the console with the prefix "DeviceRecognition: ".
#pragma once

#include <QString>

void qxRecognitionLog(const QString& line);
