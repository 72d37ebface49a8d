// A thrown error of the application with a name beside its text (the handlers log both).
#pragma once

#include "corvilo/error.h"

#include <string>

namespace cvl {

class QXNamedException : public corvilo::QXException {
public:
    QXNamedException(std::string name, const std::string& text, const char* file, int line)
        : corvilo::QXException(text, file, line), m_name(std::move(name))
    {
    }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

}  // namespace cvl

#define CVL_RAISE(name, text) throw ::cvl::QXNamedException((name), (text), __FILE__, __LINE__)
