// The configurator's settings file "HSCSD Info.txt": read once at start-up into the session
// record, written back whole whenever a setting changed and writing is allowed.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace cvl {

class SettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace IniFiles {

// GlobalsAndUtils::Ordner_Specific + "HSCSD Info.txt".
QString settingsFilePath();

// The 18 lines the writer writes, each followed by CR, in Mac OS Roman. Throws
// SettingsWriteError when the application settings object is missing.
QByteArray buildContent();

// Writes the file when GlobalsAndUtils::Sichernsettings is 1 and start-up is over (FirstRun 0),
// or the PIN is "LEER" while the sequencer is in phase 2. A failed write is logged and shown as
// "Write_init failed"; the result says whether the file was written.
bool Write_INI();

// Writes the file unconditionally (atomically, mode 0600); throws SettingsWriteError on failure.
void write_ini_core();

// Reads and applies the whole file. A missing file tells the user, quits and returns false.
bool Read_INI();

// Turns the raw values read into settings.
void Make_INIsettings();

// The path when the item exists; otherwise tells the user, quits and returns nullopt.
std::optional<QString> F_CheckFolderItem(const QString& path);

}  // namespace IniFiles
}  // namespace cvl
