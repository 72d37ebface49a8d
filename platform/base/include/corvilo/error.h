// Thrown texts and error reports, as every layer of the system reports them.
#pragma once

#include <stdexcept>
#include <string>

namespace corvilo {

// A failure thrown as text. Constructing one prints
// "EXCEPTION: <text>. In <file>, line <line>." to standard error.
class QXException : public std::runtime_error {
public:
    QXException(const std::string& text, const char* file, int line);

    const std::string& text() const { return m_text; }
    const char* file() const { return m_file; }
    int line() const { return m_line; }

private:
    std::string m_text;
    const char* m_file;
    int m_line;
};

// Prints "ERROR: <text>. In <file>, line <line>." to standard error.
void reportError(const std::string& text, const char* file, int line);

}  // namespace corvilo

#define QX_THROW(text) throw ::corvilo::QXException((text), __FILE__, __LINE__)
#define QX_REPORT_ERROR(text) ::corvilo::reportError((text), __FILE__, __LINE__)
