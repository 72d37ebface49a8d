/*
 * Keeps named settings as an ordered list of entries and moves them to and from a text file,
 * optionally through RC4. Preferences provides the list, the lookup and the file access.
 * appPreferences applies it to the settings file and adds the automatic PIN option, which it loads
 * on construction, mirrors in the interface and writes back on destruction.
 */
#include "cvl/preferences.h"

#include "cvl/app.h"
#include "cvl/macroman.h"
#include "cvl/modulutils.h"
#include "cvl/rc4.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace cvl {

PreferenceItem::PreferenceItem(const QString& line)
{
    // Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c". Without '=' both
    // parts stay empty.
    const qsizetype p = line.indexOf(u'=');
    if (p >= 0) {
        Variablename = line.left(p);
        Value = line.mid(p + 1);
    }
}

Preferences::Preferences()
    : data(QList<PreferenceItem>()), Filename(QStringLiteral("Talvera.ini")), preferencespath(GlobalsAndUtils::Ordner_Specific)
{
}

Preferences::Preferences(const QString& file, const QString& path)
    : data(QList<PreferenceItem>()), Filename(file), preferencespath(path)
{
}

// A missing file leaves the current entries untouched; an existing one replaces them all.
void Preferences::read()
{
    const QString path = filePath();
    if (!QFileInfo(path).isFile())
        return;
    auto stream = TextInputStream::open(path);
    if (!stream)
        throw NilObjectException("cannot open " + path.toStdString());
    data = QList<PreferenceItem>();
    // The whole file is decrypted in one go, before it is split into lines.
    TextInputStream plain = bcrypt ? TextInputStream(ReadCryptFile(strKey, stream->readAll())) : std::move(*stream);
    do {
        data->append(PreferenceItem(ModulUtils::readlineStreamSecure(&plain)));
    } while (!plain.eof());
}

// Tells the caller whether there was a file to read, which read() alone does not report.
bool Preferences::readIn()
{
    if (!QFileInfo(filePath()).isFile())
        return false;
    read();
    return true;
}

QByteArray Preferences::serialize() const
{
    QByteArray plain;
    if (data)
        for (const PreferenceItem& item : *data)
            plain += toMacRoman(item.toString()) + '\r';
    return bcrypt ? writeCryptFile(plain) : plain;
}

// Failures in the folder check or the file write are logged and reported as false, not thrown.
bool Preferences::write()
{
    const auto folder = ModulUtils::qxGetFolderItem(preferencespath);
    // Creates the last folder of the path if needed. Its parent must already exist, since
    // qxGetFolderItem gives no result otherwise.
    if (!folder || !(QFileInfo(*folder).isDir() || QDir().mkdir(*folder))) {
        qWarning("settings file %s: folder missing", qPrintable(filePath()));
        return false;
    }
    QString error;
    const auto mode = secretFile ? std::optional<QFileDevice::Permissions>(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                                 : std::nullopt;
    if (!writeFileAtomically(filePath(), serialize(), mode, &error)) {
        qWarning("settings file %s not written: %s", qPrintable(filePath()), qPrintable(error));
        return false;
    }
    return true;
}

void Preferences::add(const QString& name, const QString& value, bool crypted)
{
    if (!data)
        throw NilObjectException("Preferences.add: no entry list");
    data->append(PreferenceItem(name, value, crypted));
}

// A missing entry and an entry with an empty value both give an empty string.
QString Preferences::getValue(const QString& name) const
{
    const PreferenceItem* item = getItem(name);
    return item ? item->Value : QString();
}

void Preferences::changeItem(const QString& name, const QString& value)
{
    if (PreferenceItem* item = getItem(name))
        item->Value = value;
    else
        add(name, value, false);
}

// Returns the first match, so later duplicates are not reached. The pointer refers into the list
// and must not be kept across an add or a read.
PreferenceItem* Preferences::getItem(const QString& name)
{
    if (!data)
        return nullptr;
    for (PreferenceItem& item : *data)
        if (text::same(item.Variablename, name))
            return &item;
    return nullptr;
}

const PreferenceItem* Preferences::getItem(const QString& name) const
{
    return const_cast<Preferences*>(this)->getItem(name);
}

QByteArray Preferences::ReadCryptFile(const QString& key, const QByteArray& cipher) const
{
    RC4 rc4(toMacRoman(key));
    return rc4.crypt(cipher);
}

QByteArray Preferences::writeCryptFile(const QByteArray& plain) const
{
    // RC4 encrypts and decrypts with the same operation. A new object for each call starts the key
    // stream afresh, which is what lets ReadCryptFile undo this.
    RC4 rc4(toMacRoman(strKey));
    return rc4.crypt(plain);
}

appPreferences::appPreferences() : Preferences(QStringLiteral("HSCSD Info.txt"), GlobalsAndUtils::Ordner_Specific)
{
    // Set before any write, so that write() limits the file to its owner.
    secretFile = true;
    readIn();
    SendPinAutomatically = int2bool(text::val(getValue(QStringLiteral("Autopin"))));
    GUI_RefreshAll();
}

appPreferences::~appPreferences()
{
    try {
        // The file is read again first, because write_ini_core may have replaced it since
        // construction. Just Autopin is then changed, and the other entries go back with their
        // current values.
        readIn();
        changeItem(QStringLiteral("Autopin"), QString::number(bool2int(SendPinAutomatically)));
        write();
    } catch (const std::exception& e) {
        qWarning("settings file %s not written: %s", qPrintable(filePath()), e.what());
    }
}

void appPreferences::SetSendPinAutomatically(bool on)
{
    const bool old = SendPinAutomatically;
    SendPinAutomatically = on;
    // The box is refreshed even if the value is unchanged, while the hook below runs on a real
    // change alone.
    GuiRefresh_SendPinAutomatically();
    if (old != on)
        App().hooks().autoPinChanged(on);
}

void appPreferences::GUI_RefreshAll()
{
    if (App().mResourceManager)
        GuiRefresh_SendPinAutomatically();
}

void appPreferences::GuiRefresh_SendPinAutomatically()
{
    App().hooks().setCheckBoxAutoPIN(SendPinAutomatically);
}

bool appPreferences::reload()
{
    // Writing comes first so that changed entries reach the file before the read replaces the
    // list.
    write();
    readIn();
    return false;
}

}  // namespace cvl
