/*
 * Writes recognition messages to stderr as UTF-8, flushing after each line.
 */
#include "DeviceRecognitionLog.h"

#include <cstdio>

void qxRecognitionLog(const QString& line)
{
    const QByteArray text = line.toUtf8();
    std::fprintf(stderr, "DeviceRecognition: %s\n", text.constData());
    std::fflush(stderr);
}
