/*
 * Writes errors with their source file and line to standard error; QXException does so on
 * construction, so a caught one is reported too.
 */
#include "corvilo/error.h"

#include <cstdio>

namespace corvilo {

QXException::QXException(const std::string& text, const char* file, int line)
    : std::runtime_error(text), m_text(text), m_file(file ? file : ""), m_line(line)
{
    std::fprintf(stderr, "EXCEPTION: %s. In %s, line %d.\n", m_text.c_str(), m_file, m_line);
}

void reportError(const std::string& text, const char* file, int line)
{
    std::fprintf(stderr, "ERROR: %s. In %s, line %d.\n", text.c_str(), file ? file : "", line);
}

}  // namespace corvilo
