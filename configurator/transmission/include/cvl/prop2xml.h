// The modem parameter set of the session record (port, model, init string, family, speed,
// capability flags, mode list, packet-data context and both quality-of-service records) as an XML
// document in memory, and back. Nothing is written to or read from a file.
#pragma once

#include <QDomDocument>
#include <QString>

#include <stdexcept>

namespace cvl {

// A round trip that cannot go on: a matched element without a child, a missing document
// element or quality-of-service record.
class Prop2XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `export` and `import` of the document are export_() and import_() (C++ keywords).
class Prop2Xml : public QDomDocument {
public:
    Prop2Xml() = default;

    // No effect; nothing calls it.
    virtual void setfile() {}
    // Builds "root"/"config" with one element per carried field, then runs import_(). Expects a new,
    // empty document and both quality-of-service records; Prop2XmlError without them.
    virtual void export_();
    // Reads the children of the document element's first child into the record: names compared
    // without regard to case, the first matching field taken, unknown names skipped.
    // Prop2XmlError at a matched element without a child; fields read until then keep their values.
    virtual void import_();

    // The names of the carried elements, in document order.
    static const QStringList& elementNames();

    static QString bool2string(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
    static QString int2string(int value) { return QString::number(value); }
    // True when the numeric value of the text is greater than zero.
    static bool string2bool(const QString& text);
    // The numeric value of the text as a 32-bit integer (leading number; 0 without one).
    static int string2int(const QString& text);
};

}  // namespace cvl
