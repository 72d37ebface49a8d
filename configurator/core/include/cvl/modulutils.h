// Small shared utilities: path items, Mac OS Roman text streams, hex text, atomic file writes.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>

namespace cvl {

// The error of a missing object (a stream, a file item or an object that is not there).
class NilObjectException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error of a lookup by a key that the table does not hold.
class KeyNotFoundException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text file read whole into memory and handed out line by line (lines end with CR, LF or CR LF).
class TextInputStream {
public:
    explicit TextInputStream(QByteArray content) : m_data(std::move(content)) {}
    // Opens a file; nullopt when it cannot be read.
    static std::optional<TextInputStream> open(const QString& path);

    QByteArray readLine();  // without its line end
    QByteArray readAll();   // the rest
    bool eof() const { return m_pos >= m_data.size(); }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
};

namespace ModulUtils {

// The item for an absolute path: the path itself when its parent folder exists (the item may
// not exist yet), nullopt when it cannot be resolved.
std::optional<QString> qxGetFolderItem(const QString& path);

// The next line (the rest) of the stream as Mac OS Roman text; throws NilObjectException without a stream.
QString readlineStreamSecure(TextInputStream* stream);
QString readAllStreamSecure(TextInputStream* stream);

// The code of the character at a 1-based position as two upper-case hex digits ("00" past the end).
QString char_(const QString& text, int position);

// Twelve "0" characters.
QString getMacAdress();

// The diagnostic sink of error handlers: no effect.
void debugmsg(const QString& text);

}  // namespace ModulUtils

namespace enhexdehex {
// Each byte of the text (Mac OS Roman) as two upper-case hex digits.
QString enhex(const QString& text);
}  // namespace enhexdehex

// Replaces a file as a whole: the data go to a temporary file beside it, which then takes the old
// file's place. A failure leaves the old file as it was and no temporary file behind.
// `permissions` is applied to the new file when given (0600 for files holding a secret).
bool writeFileAtomically(const QString& path, const QByteArray& data,
                         std::optional<QFileDevice::Permissions> permissions, QString* error = nullptr);

}  // namespace cvl
