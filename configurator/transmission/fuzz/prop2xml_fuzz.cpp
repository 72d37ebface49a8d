// The parameter document's import over any XML text: a clear error or values, never a crash.
#include "cvl/gsmqaprofile.h"
#include "cvl/prop2xml.h"
#include "cvl/session.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace cvl;
    GlobalsAndUtils::GQMIN = std::make_shared<GSM_QA_PROFILE>();
    GlobalsAndUtils::GQREQ = size % 2 ? std::make_shared<GSM_QA_PROFILE>() : nullptr;
    Prop2Xml document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    try {
        document.import_();
    } catch (const Prop2XmlError&) {
    }
    return 0;
}
