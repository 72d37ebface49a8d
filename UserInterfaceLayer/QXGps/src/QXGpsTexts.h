// The GPS window's texts, looked up with the English text as key.
#pragma once

#include <QString>

QString gpsText(const char* key);
