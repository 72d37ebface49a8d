// A program's own log file: every message of the program (qDebug .. qFatal) goes on to where it
// went before (standard error) and is also appended, one line each, to the file.
#pragma once

#include <QString>

namespace corvilo {

// The main application's own log "<userLogDir>/corvilo.log", which the support report reads.
QString applicationLogFile();

// Opens (creates, mode 0600, in a folder made 0700) the log file and routes the messages to it
// as "time name[pid]: text" lines. A file larger than `keepBytes` is moved to "<path>.1" first,
// so that the log holds this run and what came shortly before. False (the reason logged) when
// the file cannot be opened; the messages then go where they went before.
bool installFileLog(const QString& path, const QString& name, qint64 keepBytes = 2 * 1024 * 1024);

}  // namespace corvilo
