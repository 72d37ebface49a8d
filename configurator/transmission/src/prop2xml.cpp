#include "cvl/prop2xml.h"

#include "cvl/gsmqaprofile.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <variant>

namespace cvl {
namespace {

using namespace GlobalsAndUtils;

// A carried field: a text, a number or a flag of the record, or a number of a QoS record.
using QaField = int GSM_QA_PROFILE::*;
struct QaRef {
    QaProfileRef* profile;
    QaField field;
};
using FieldRef = std::variant<QString*, int*, bool*, QaRef>;

struct Carried {
    const char* name;
    FieldRef field;
};

const std::vector<Carried>& carried()
{
    static const std::vector<Carried> table = {
        {"Port_Name", &Port_Name},
        {"Modem_Name", &Modem_Name},
        {"ModemInitString", &ModemInitString},
        {"ModemTyp", &ModemTyp},
        {"Modem_Baud", &Modem_Baud},
        {"CSQ", &CSQ},
        {"CPIN", &CPIN},
        {"COPS", &COPS},
        {"GSM_Typ", &GSM_Typ},
        {"MGF", &MGF},
        {"index_list", &index_list},
        {"Modem_found", &Modem_found},
        {"GDCONT_CID", &GDCONT_CID},
        {"GDIAL", &GDIAL},
        {"GDCONT_PDP_Type", &GDCONT_PDP_Type},
        {"GDCONT_PDP_ADDR", &GDCONT_PDP_ADDR},
        {"GDCONT_D_COMP", &GDCONT_D_COMP},
        {"GDCONT_H_COMP", &GDCONT_H_COMP},
        {"GQMIN_PRECE", QaRef{&GQMIN, &GSM_QA_PROFILE::PRECE}},
        {"GQMIN_DELAY", QaRef{&GQMIN, &GSM_QA_PROFILE::DELAY}},
        {"GQMIN_RELIA", QaRef{&GQMIN, &GSM_QA_PROFILE::RELIA}},
        {"GQMIN_PEAK", QaRef{&GQMIN, &GSM_QA_PROFILE::PEAK}},
        {"GQMIN_MEAN", QaRef{&GQMIN, &GSM_QA_PROFILE::MEAN}},
        {"GQREQ_PRECE", QaRef{&GQREQ, &GSM_QA_PROFILE::PRECE}},
        {"GQREQ_DELAY", QaRef{&GQREQ, &GSM_QA_PROFILE::DELAY}},
        {"GQREQ_RELIA", QaRef{&GQREQ, &GSM_QA_PROFILE::RELIA}},
        {"GQREQ_PEAK", QaRef{&GQREQ, &GSM_QA_PROFILE::PEAK}},
        {"GQREQ_MEAN", QaRef{&GQREQ, &GSM_QA_PROFILE::MEAN}},
    };
    return table;
}

GSM_QA_PROFILE& profileOf(const QaRef& ref)
{
    if (!*ref.profile)
        throw Prop2XmlError("quality-of-service record missing");
    return **ref.profile;
}

QString textOf(const FieldRef& field)
{
    struct {
        QString operator()(QString* s) const { return *s; }
        QString operator()(int* n) const { return Prop2Xml::int2string(*n); }
        QString operator()(bool* b) const { return Prop2Xml::bool2string(*b); }
        QString operator()(const QaRef& q) const { return Prop2Xml::int2string(profileOf(q).*q.field); }
    } visitor;
    return std::visit(visitor, field);
}

void assign(const FieldRef& field, const QString& value)
{
    struct {
        const QString& value;
        void operator()(QString* s) const { *s = value; }
        void operator()(int* n) const { *n = Prop2Xml::string2int(value); }
        void operator()(bool* b) const { *b = Prop2Xml::string2bool(value); }
        void operator()(const QaRef& q) const { profileOf(q).*q.field = Prop2Xml::string2int(value); }
    } visitor{value};
    std::visit(visitor, field);
}

}  // namespace

const QStringList& Prop2Xml::elementNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const Carried& c : carried())
            out.append(QString::fromLatin1(c.name));
        return out;
    }();
    return names;
}

bool Prop2Xml::string2bool(const QString& text)
{
    return string2int(text) > 0;
}

int Prop2Xml::string2int(const QString& text)
{
    return text::val(text);
}

void Prop2Xml::export_()
{
    QDomElement root = createElement(QStringLiteral("root"));
    appendChild(root);
    QDomElement config = createElement(QStringLiteral("config"));
    root.appendChild(config);
    for (const Carried& c : carried()) {
        QDomElement element = createElement(QString::fromLatin1(c.name));
        config.appendChild(element);
        element.appendChild(createTextNode(textOf(c.field)));
    }
    import_();
}

void Prop2Xml::import_()
{
    const QDomElement root = documentElement();
    if (root.isNull())
        throw Prop2XmlError("no document element");
    const QDomNodeList children = root.firstChild().childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode child = children.at(i);
        const QString name = child.localName().isEmpty() ? child.nodeName() : child.localName();
        for (const Carried& c : carried()) {
            if (!text::same(name, QString::fromLatin1(c.name)))
                continue;
            const QDomNode valueNode = child.firstChild();
            if (valueNode.isNull())
                throw Prop2XmlError("element without a value: " + name.toStdString());
            assign(c.field, valueNode.nodeValue());
            break;
        }
    }
}

}  // namespace cvl
