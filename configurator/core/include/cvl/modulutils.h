// Small shared utilities: path items, Mac OS Roman text streams, hex text, atomic file writes.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

#include <optional>
#include <stdexcept>

namespace cvl {

// The errors of the configurator's own code. Each carries a number (0 unless set) beside its
// message; the handler of unhandled errors shows both.
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string& message, int number = 0)
        : std::runtime_error(message), ErrorNumber(number) {}
    int ErrorNumber;
};

#define CVL_RUNTIME_EXCEPTION(Name)                   \
    class Name : public RuntimeException {            \
    public:                                           \
        using RuntimeException::RuntimeException;     \
    };

// A missing object (a stream, a file item, a control or an object that is not there).
CVL_RUNTIME_EXCEPTION(NilObjectException)
// A lookup by a key that the table does not hold.
CVL_RUNTIME_EXCEPTION(KeyNotFoundException)
// An object used as a class it is not.
CVL_RUNTIME_EXCEPTION(IllegalCastException)
// An index outside an array.
CVL_RUNTIME_EXCEPTION(OutOfBoundsException)
CVL_RUNTIME_EXCEPTION(OutOfMemoryException)
// A regular expression that cannot be compiled.
CVL_RUNTIME_EXCEPTION(RegExException)
// The shell cannot be started, or its command is no longer running.
CVL_RUNTIME_EXCEPTION(ShellNotAvailableException)
CVL_RUNTIME_EXCEPTION(ShellNotRunningException)
CVL_RUNTIME_EXCEPTION(StackOverflowException)
// A value of the wrong type.
CVL_RUNTIME_EXCEPTION(TypeMismatchException)
// Data in a format that cannot be read.
CVL_RUNTIME_EXCEPTION(UnsupportedFormatException)

#undef CVL_RUNTIME_EXCEPTION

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

// The diagnostic sink of error handlers: no effect, unless a listener is set.
void debugmsg(const QString& text);
// A listener that sees every debugmsg text (tools and tests); an empty one removes it.
void setDebugListener(std::function<void(const QString&)> listener);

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
