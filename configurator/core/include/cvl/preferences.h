// Name=value settings files: read whole into an ordered list of entries, edited in memory and
// written back whole, plain or enciphered as a whole with RC4.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace cvl {

struct PreferenceItem {
    PreferenceItem() = default;
    // Splits a file line at its first "="; a line without "=" gives an empty name and value.
    explicit PreferenceItem(const QString& line);
    PreferenceItem(const QString& name, const QString& value, bool crypted = false)
        : Variablename(name), Value(value), bCrypted(crypted) {}

    QString toString() const { return Variablename + u'=' + Value; }

    QString Variablename;
    QString Value;
    bool bCrypted = false;  // the caller scrambled the value itself; never written, never consulted
};

class Preferences {
public:
    Preferences();  // "Talvera.ini" in GlobalsAndUtils::Ordner_Specific
    Preferences(const QString& file, const QString& path);
    virtual ~Preferences() = default;

    // Writes the file as a whole (atomically). False, with a warning logged, when it could not be written.
    bool write();
    // Reads the file when it exists, replacing the entries; a missing file changes nothing.
    void read();
    // Appends an entry; an entry of the same name stays (names can repeat).
    void add(const QString& name, const QString& value, bool crypted);
    // The value of getItem(name), or the empty text.
    QString getValue(const QString& name) const;
    // Sets the value of getItem(name) in place, or appends a new entry.
    void changeItem(const QString& name, const QString& value);
    // The first entry of that name, ignoring case; nullptr when there is none.
    PreferenceItem* getItem(const QString& name);
    const PreferenceItem* getItem(const QString& name) const;
    // read() when the file exists (true), else false with the entries unchanged.
    bool readIn();

    // Deciphers an enciphered file's bytes; the plain text stays in memory.
    QByteArray ReadCryptFile(const QString& key, const QByteArray& cipher) const;
    // Enciphers the plain text of the whole file with strKey.
    QByteArray writeCryptFile(const QByteArray& plain) const;

    // The file's full path.
    QString filePath() const { return preferencespath + Filename; }
    // The bytes write() would put into the file.
    QByteArray serialize() const;

    std::optional<QList<PreferenceItem>> data;  // the entries in file order; may be absent
    QString Filename;
    QString preferencespath;  // ends with "/"
    bool bcrypt = false;
    QString strKey;

protected:
    // The file holds a secret: written with mode 0600.
    bool secretFile = false;
};

// The application settings on "HSCSD Info.txt": the choice of automatic SIM PIN entry ("Autopin").
class appPreferences : public Preferences {
public:
    appPreferences();
    // Writes the choice back into the file (taking up the lines written meanwhile).
    ~appPreferences() override;

    void SetSendPinAutomatically(bool on);
    bool GetSendPinAutomatically() const { return SendPinAutomatically; }
    void GUI_RefreshAll();
    static int bool2int(bool b) { return b ? 1 : 0; }
    static bool int2bool(int i) { return i != 0; }
    bool reload();

private:
    void GuiRefresh_SendPinAutomatically();

    bool SendPinAutomatically = false;
};

}  // namespace cvl
