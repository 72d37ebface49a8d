// Names of the GPS notifications on the local notification centre.
#pragma once

#include <QString>

// Posted by the GPS window to start and stop the data provider.
inline const QString QXGPSStart = QStringLiteral("QXGPSStart");
inline const QString QXGPSStop = QStringLiteral("QXGPSStop");
// Posted by the data provider on the main thread: the update dictionary once a second, and the
// end of its reader.
inline const QString QXGPSData = QStringLiteral("QXGPSData");
inline const QString QXGPSStopped = QStringLiteral("QXGPSStopped");
// Posted by the parser on the reader thread for every accepted sentence; the user information
// holds the sentence text under the same key.
inline const QString QXGPSRawData = QStringLiteral("QXGPSRawData");
