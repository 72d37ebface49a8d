// Decoder fuzzing: the input is modem text, one PDU per line. Each line is decoded on its own,
// then all of them together through the multipart join.
#include "smskit/multipart.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace smskit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    pduList pdus;
    size_t start = 0;
    int index = 1;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        auto* p = new pdu;
        p->data = input.substr(start, end - start);
        p->index = index++;
        p->state = uint8_t(index % 5);
        {
            sms record;
            if (p->decodePdu(record) == kSmsOk)
                record.decodeCodedString();
        }
        pdus.appendItem(p);
        start = end + 1;
    }
    smsList list;
    createSmsListFromPduList(list, pdus);
    list.resetPos();
    while (sms* r = list.nextItem()) {
        std::string a;
        r->getAddress(a);
        (void)r->getUtf8Length();
    }
    return 0;
}
