/*
 * Holds file and text helpers: a line reader over a file held in memory, path resolution, hex
 * output, a debug message hook and an atomic file write. Text passes through the Mac Roman
 * conversion on its way between bytes and strings.
 */
#include "cvl/modulutils.h"

#include "cvl/macroman.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cvl {

std::optional<TextInputStream> TextInputStream::open(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return TextInputStream(f.readAll());
}

// Accepts a carriage return, a line feed or the pair as one line end. For "a\r\nb" it returns "a"
// and moves to position 3, so no empty line appears between the two.
QByteArray TextInputStream::readLine()
{
    const qsizetype n = m_data.size();
    qsizetype i = m_pos;
    while (i < n && m_data[i] != '\r' && m_data[i] != '\n')
        ++i;
    QByteArray line = m_data.mid(m_pos, i - m_pos);
    if (i < n) {
        if (m_data[i] == '\r' && i + 1 < n && m_data[i + 1] == '\n')
            ++i;
        ++i;
    }
    m_pos = i;
    return line;
}

QByteArray TextInputStream::readAll()
{
    QByteArray rest = m_data.mid(m_pos);
    m_pos = m_data.size();
    return rest;
}

// The parent folder must exist but the item itself need not, so the result also suits files about
// to be created. "/a/b/" gives "/a/b" if /a is a folder.
std::optional<QString> ModulUtils::qxGetFolderItem(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    QString p = path;
    // The length test keeps the root path "/" from being reduced to nothing.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (!QFileInfo(QFileInfo(p).path()).isDir())
        return std::nullopt;
    return p;
}

QString ModulUtils::readlineStreamSecure(TextInputStream* stream)
{
    if (!stream)
        throw NilObjectException("readlineStreamSecure: no stream");
    return fromMacRoman(stream->readLine());
}

QString ModulUtils::readAllStreamSecure(TextInputStream* stream)
{
    if (!stream)
        throw NilObjectException("readAllStreamSecure: no stream");
    return fromMacRoman(stream->readAll());
}

// Gives the character's code as at least two hex digits. Positions count from 1, so ("AB", 2)
// gives "42"; a position outside the text gives "00".
QString ModulUtils::char_(const QString& text, int position)
{
    int code = 0;
    if (position >= 1 && position <= text.size())
    {
        // Characters without a Mac Roman byte use their UTF-16 code instead.
        const int b = macRomanByte(text[position - 1]);
        code = b >= 0 ? b : text[position - 1].unicode();
    }
    return QString::number(code, 16).toUpper().rightJustified(2, u'0');
}

QString ModulUtils::getMacAdress()
{
    QString out;
    for (int i = 1; i <= 6; ++i)
        out += char_(QString(), i);
    return out;
}

namespace {
// A static inside a function exists from its first use, whatever the order of static
// initialization.
std::function<void(const QString&)>& debugListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
}
}  // namespace

void ModulUtils::debugmsg(const QString& text)
{
    if (const auto& listener = debugListener())
        listener(text);
}

void ModulUtils::setDebugListener(std::function<void(const QString&)> listener)
{
    debugListener() = std::move(listener);
}

QString enhexdehex::enhex(const QString& text)
{
    return QString::fromLatin1(toMacRoman(text).toHex().toUpper());
}

// Writes to a temporary file that replaces the target on commit, so a failure before that leaves
// the old content in place. The error pointer may be null.
bool writeFileAtomically(const QString& path, const QByteArray& data,
                         std::optional<QFileDevice::Permissions> permissions, QString* error)
{
    QSaveFile file(path);
    auto fail = [&](const QString& why) {
        file.cancelWriting();
        if (error)
            *error = why;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // The permissions are set before the data goes in, so the content does not sit in the file
    // under wider ones.
    if (permissions && !file.setPermissions(*permissions))
        return fail(file.errorString());
    if (file.write(data) != data.size())
        return fail(file.errorString());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace cvl
