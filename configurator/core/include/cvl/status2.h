// The transmission-mode line "Status2=" of the configurator's settings file "HSCSD Info.txt",
// as the main application rewrites it before it starts the configurator. Both programs use
// these functions, so they agree on the file.
#pragma once

#include <QByteArray>
#include <QString>

namespace cvl {

// The mode for a profile's technology text: 18 with "UMTS" and without "GPRS", 19 with "GPRS"
// and without "UMTS", else 17.
int status2ModeForTechnology(const QString& technology);

// Splits the content at every CR, replaces the first piece that contains "Status2" (exact case)
// by "Status2=<mode>" and joins the pieces with CR again. Content without such a piece comes back
// unchanged; every other byte stays as it was.
QByteArray rewriteStatus2(const QByteArray& content, int mode);

// Applies rewriteStatus2 to a file (by default paths::configuratorSettingsFile()) and replaces it
// atomically, readable by its owner only. False, with the reason in `error`, when the file cannot
// be read or written; the file is then unchanged.
bool rewriteStatus2File(int mode, const QString& path = {}, QString* error = nullptr);

}  // namespace cvl
