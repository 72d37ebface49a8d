// A recipient of an SMS: a person of the user's address book with one of the person's numbers, or
// a typed text. Gives the texts the recipient field shows and completes, finds people by number,
// remembers which of a person's numbers is meant, and converts to and from a recipient dictionary.
#pragma once

#include "corvilo/AddressBook.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <memory>

class QMenu;
class QWidget;

class QXAdressToken;
using QXAdressTokenPtr = std::shared_ptr<QXAdressToken>;

class QXAdressToken : public std::enable_shared_from_this<QXAdressToken> {
public:
    // Keys of the recipient dictionary.
    static constexpr const char* kUIDKey = "UID";
    static constexpr const char* kLastNameKey = "LastName";
    static constexpr const char* kPhoneKey = "Phone";
    static constexpr const char* kIndexPhoneKey = "IndexPhoneProperty";

    QXAdressToken() = default;
    static QXAdressTokenPtr withPerson(const corvilo::ABPerson& person);
    static QXAdressTokenPtr withString(const QString& text);
    // None for an empty dictionary; a chosen index stands only while it still names the number.
    static QXAdressTokenPtr withReciver(const QVariantMap& reciver);

    corvilo::ABPerson person() const { return m_person; }
    int selectedNumber() const { return m_selectedNumber; }

    // The typed text; else the person's name; else "".
    QString getDisplayString() const;
    // "First Last", either name, the organisation, or "".
    static QString getNameOfPerson(const corvilo::ABPerson& person);

    // Editing texts (null for none); each takes the next number while none is chosen.
    QString getEditingString(const QString& substring);
    QString getEditingLastString();
    QString getEditingFirstString();
    QString getEditingCompanyString();

    // The next number: the chosen one, else the person's numbers in turn and then none once.
    QString getNumber();
    // The chosen number (the first one when none is chosen); does not move the cursor.
    QString getSelectedNumber() const;
    QVariantMap getReciver();

    bool hasMenu() const;
    // A menu titled with the display string, one checkable item per number, the chosen one checked;
    // choosing an item chooses its number. Owned by the caller.
    QMenu* menuFor(QWidget* parent = nullptr);
    void selectNumber(int menuPosition) { m_selectedNumber = menuPosition; }
    // Chooses the person's number whose pure form ends the pure form of `number`.
    bool selectNamedNumber(const QString& number);

    QString getEmailAddr() const;
    QString peopleUID() const;
    // Whether a finished editing text belongs to this token; `setSelected` chooses its number.
    bool matchesDisplayString(const QString& text, bool setSelected);

    // The address book the class operations use (the user's shared book unless set).
    static corvilo::AddressBook& addressBook();
    static void setAddressBook(corvilo::AddressBook* book);

    static corvilo::ABPerson findByUID(const QString& uid);
    // The digits of the text without the zeros before the first other digit.
    static QString purePhoneNumber(const QString& text);
    static corvilo::ABPerson findBestPersonForNumber(const QString& number);
    static QImage getImageOfPerson(const corvilo::ABPerson& person);

private:
    QString firstForm(bool company);
    QList<corvilo::ABLabeledValue> phones() const;
    static bool numberMatches(const QString& pureValue, const QString& pureWanted);

    corvilo::ABPerson m_person;
    QString m_displayString;  // null without a typed text
    int m_selectedNumber = -1;
    int m_currentNumber = -1;
};
