#include "qxsms/QXAdressToken.h"

#include <QAction>
#include <QMenu>

static corvilo::AddressBook* g_book = nullptr;

corvilo::AddressBook& QXAdressToken::addressBook()
{
    return g_book ? *g_book : corvilo::AddressBook::shared();
}

void QXAdressToken::setAddressBook(corvilo::AddressBook* book)
{
    g_book = book;
}

QXAdressTokenPtr QXAdressToken::withPerson(const corvilo::ABPerson& person)
{
    auto t = std::make_shared<QXAdressToken>();
    t->m_person = person;
    return t;
}

QXAdressTokenPtr QXAdressToken::withString(const QString& text)
{
    auto t = std::make_shared<QXAdressToken>();
    t->m_displayString = text.isNull() ? QStringLiteral("") : text;
    return t;
}

QXAdressTokenPtr QXAdressToken::withReciver(const QVariantMap& reciver)
{
    if (reciver.isEmpty())
        return {};
    const QString number = reciver.value(QLatin1String(kPhoneKey)).toString();
    corvilo::ABPerson person = findByUID(reciver.value(QLatin1String(kUIDKey)).toString());
    if (!person)
        return withString(number);
    QXAdressTokenPtr t = withPerson(person);
    const QVariant index = reciver.value(QLatin1String(kIndexPhoneKey));
    if (index.isValid() && reciver.contains(QLatin1String(kPhoneKey))) {
        t->m_selectedNumber = index.toInt();
        if (t->getNumber() != number)
            t->m_selectedNumber = -1;
    }
    return t;
}

QList<corvilo::ABLabeledValue> QXAdressToken::phones() const
{
    return m_person ? m_person->phones : QList<corvilo::ABLabeledValue>{};
}

QString QXAdressToken::getNameOfPerson(const corvilo::ABPerson& person)
{
    if (!person)
        return QStringLiteral("");
    const QString& first = person->firstName;
    const QString& last = person->lastName;
    if (!first.isEmpty() && !last.isEmpty())
        return first + u' ' + last;
    if (!first.isEmpty())
        return first;
    if (!last.isEmpty())
        return last;
    if (!person->organization.isEmpty())
        return person->organization;
    return QStringLiteral("");
}

QString QXAdressToken::getDisplayString() const
{
    if (!m_displayString.isNull())
        return m_displayString;
    if (m_person)
        return getNameOfPerson(m_person);
    return QStringLiteral("");
}

QString QXAdressToken::getNumber()
{
    if (!m_person)
        return m_displayString;
    if (m_currentNumber < 0)
        m_currentNumber = 0;
    const QList<corvilo::ABLabeledValue> list = phones();
    QString value;
    if (m_selectedNumber >= 0 && m_selectedNumber < list.size()) {
        value = list[m_selectedNumber].value;
    } else if (list.isEmpty() || m_currentNumber >= list.size()) {
        m_currentNumber = -1;
        return {};
    } else {
        value = list[m_currentNumber++].value;
    }
    return value.isEmpty() ? getDisplayString() : value;
}

QString QXAdressToken::getSelectedNumber() const
{
    if (m_person) {
        const QList<corvilo::ABLabeledValue> list = phones();
        if (list.isEmpty())
            return {};
        if (m_selectedNumber >= 0 && m_selectedNumber < list.size()) {
            const QString v = list[m_selectedNumber].value;
            return v.isEmpty() ? QString() : v;
        }
        return list.first().value;
    }
    return m_displayString.isEmpty() ? QString() : m_displayString;
}

QString QXAdressToken::getEditingLastString()
{
    if (!m_person)
        return {};
    const QString& first = m_person->firstName;
    const QString& last = m_person->lastName;
    QString name;
    if (!last.isEmpty() && !first.isEmpty())
        name = last + u' ' + first;
    else if (!last.isEmpty())
        name = last;
    else if (!first.isEmpty())
        name = first;
    else
        name = QStringLiteral(" ");
    const QString number = getNumber();
    if (number.isNull())
        return {};
    return name + QStringLiteral("  <") + number + u'>';
}

QString QXAdressToken::firstForm(bool company)
{
    if (!m_person)
        return {};
    const QString& first = m_person->firstName;
    const QString& last = m_person->lastName;
    QString name;
    if (!first.isEmpty() && !last.isEmpty())
        name = first + u' ' + last;
    else if (!first.isEmpty())
        name = first;
    else
        name = last;
    const QString number = getNumber();
    if (number.isNull())
        return {};
    if (name.isEmpty())
        return u'<' + number + u'>';
    return (company ? QStringLiteral("- ") : QString()) + name + QStringLiteral("  <") + number + u'>';
}

QString QXAdressToken::getEditingFirstString()
{
    return firstForm(false);
}

QString QXAdressToken::getEditingCompanyString()
{
    if (!m_person)
        return {};
    const QString org = m_person->organization;
    if (org.isEmpty())
        return org;
    const QString form = firstForm(true);
    if (form.isNull())
        return {};
    return org + u' ' + form;
}

QString QXAdressToken::getEditingString(const QString& substring)
{
    if (!m_person)
        return getEditingLastString();
    const QString& first = m_person->firstName;
    const QString& last = m_person->lastName;
    const QString& org = m_person->organization;
    if (!substring.isEmpty()) {
        if (last.startsWith(substring, Qt::CaseInsensitive))
            return getEditingLastString();
        if (first.startsWith(substring, Qt::CaseInsensitive))
            return getEditingFirstString();
        if (!org.isEmpty() && org.startsWith(substring, Qt::CaseInsensitive))
            return getEditingCompanyString();
        return getEditingLastString();
    }
    if (!last.isEmpty())
        return getEditingLastString();
    if (!first.isEmpty())
        return getEditingFirstString();
    if (!org.isEmpty())
        return getEditingCompanyString();
    return getEditingLastString();
}

QVariantMap QXAdressToken::getReciver()
{
    QVariantMap d;
    if (m_person)
        d.insert(QLatin1String(kUIDKey), m_person->uid);
    d.insert(QLatin1String(kLastNameKey), getDisplayString());
    const QString number = getNumber();
    if (number.isNull())
        return d;
    d.insert(QLatin1String(kPhoneKey), number);
    if (m_person)
        d.insert(QLatin1String(kIndexPhoneKey), m_selectedNumber);
    return d;
}

bool QXAdressToken::hasMenu() const
{
    return m_person && !m_person->phones.isEmpty();
}

QMenu* QXAdressToken::menuFor(QWidget* parent)
{
    auto* menu = new QMenu(getDisplayString(), parent);
    const std::weak_ptr<QXAdressToken> self = weak_from_this();
    int position = 0;
    for (const corvilo::ABLabeledValue& phone : phones()) {
        if (phone.value.isEmpty())
            continue;
        QAction* item = menu->addAction(phone.value);
        item->setCheckable(true);
        item->setChecked(position == m_selectedNumber);
        QObject::connect(item, &QAction::triggered, menu, [self, position] {
            if (auto t = self.lock())
                t->selectNumber(position);
        });
        ++position;
    }
    return menu;
}

bool QXAdressToken::numberMatches(const QString& pureValue, const QString& pureWanted)
{
    return !pureValue.isEmpty() && pureValue.size() <= pureWanted.size() && pureWanted.endsWith(pureValue);
}

bool QXAdressToken::selectNamedNumber(const QString& number)
{
    const QString wanted = purePhoneNumber(number);
    if (!m_person || wanted.isEmpty())
        return false;
    const QList<corvilo::ABLabeledValue> list = phones();
    for (int i = 0; i < list.size(); ++i) {
        if (numberMatches(purePhoneNumber(list[i].value), wanted)) {
            m_selectedNumber = i;
            return true;
        }
    }
    return false;
}

QString QXAdressToken::getEmailAddr() const
{
    if (m_person) {
        for (const corvilo::ABLabeledValue& e : m_person->emails) {
            if (!e.value.isEmpty())
                return e.value;
        }
    }
    return QStringLiteral("");
}

QString QXAdressToken::peopleUID() const
{
    return m_person ? m_person->uid : QString();
}

bool QXAdressToken::matchesDisplayString(const QString& text, bool setSelected)
{
    auto formsMatch = [this, &text](int cursor) {
        using Form = QString (QXAdressToken::*)();
        for (Form form : {&QXAdressToken::getEditingLastString, &QXAdressToken::getEditingFirstString,
                          &QXAdressToken::getEditingCompanyString}) {
            if (cursor >= 0)
                m_currentNumber = cursor;
            if ((this->*form)() == text)
                return true;
        }
        return false;
    };
    if (m_selectedNumber < 0) {
        const qsizetype n = phones().size();
        for (int i = 0; i < n; ++i) {
            if (formsMatch(i)) {
                if (setSelected)
                    m_selectedNumber = i;
                return true;
            }
        }
        return false;
    }
    return formsMatch(-1);
}

corvilo::ABPerson QXAdressToken::findByUID(const QString& uid)
{
    if (uid.isEmpty())
        return {};
    for (const corvilo::ABPerson& p : addressBook().people()) {
        if (p->uid.contains(uid, Qt::CaseInsensitive))
            return p;
    }
    return {};
}

QString QXAdressToken::purePhoneNumber(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            continue;
        if (c == u'0' && out.isEmpty())
            continue;
        out += c;
    }
    return out;
}

corvilo::ABPerson QXAdressToken::findBestPersonForNumber(const QString& number)
{
    const QString wanted = purePhoneNumber(number);
    if (wanted.isEmpty())
        return {};
    for (const corvilo::ABPerson& p : addressBook().people()) {
        for (const corvilo::ABLabeledValue& phone : p->phones) {
            if (numberMatches(purePhoneNumber(phone.value), wanted))
                return findByUID(p->uid);
        }
    }
    return {};
}

QImage QXAdressToken::getImageOfPerson(const corvilo::ABPerson& person)
{
    if (!person || person->photo.isEmpty())
        return {};
    return QImage::fromData(person->photo);
}
