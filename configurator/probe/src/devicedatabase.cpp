#include "cvl/devicedatabase.h"

#include "cvl/app.h"
#include "cvl/catalogueengine.h"
#include "cvl/klphone.h"
#include "cvl/preferences.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QtGlobal>

#include "corvilo/sqlite/sqlite.h"

namespace cvl {
namespace {

// One line in the log naming the file, then the error for the caller.
[[noreturn]] void fail(const QString& file, const QString& what)
{
    const QString line = QStringLiteral("device database %1: %2").arg(file, what);
    qWarning("%s", qPrintable(line));
    throw DeviceDatabaseError(line.toStdString());
}

// The columns the lookup reads, in the order of the query.
enum class Col { Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed };

QString columnText(const corvilo::sqlite::Statement& stmt, Col column)
{
    const char* text = stmt.columnText(int(column));
    return text ? QString::fromUtf8(text) : QString();
}

int columnInt(const corvilo::sqlite::Statement& stmt, Col column)
{
    return stmt.columnInt(int(column));
}

}  // namespace

QString DeviceDatabase::path()
{
    return GlobalsAndUtils::Ordner_Specific + kFileName;
}

QString DeviceDatabase::password()
{
    const QString value = App().Preferences ? App().Preferences->getValue(kPasswordKey) : QString();
    return value.isEmpty() ? kDefaultPassword : value;
}

bool ProbeModem::make_ModemParametersWithDB(const QString& brand)
{
    const QString file = DeviceDatabase::path();
    corvilo::sqlite::Connection db;
    if (db.open(file.toUtf8().toStdString(), SQLITE_OPEN_READONLY) != SQLITE_OK)
        fail(file, QString::fromStdString(db.errorMessage()));

    static const char kQuery[] =
        "SELECT Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed "
        "FROM Part_devices WHERE brand = ?1 ORDER BY rowid";
    int prepared = SQLITE_OK;
    corvilo::sqlite::Statement stmt = db.prepare(kQuery, &prepared);
    if (prepared != SQLITE_OK)
        fail(file, QString::fromStdString(db.errorMessage()));
    const QByteArray brandUtf8 = brand.toUtf8();
    stmt.bindText(1, std::string_view(brandUtf8.constData(), size_t(brandUtf8.size())));

    for (;;) {
        const int step = stmt.step();
        if (step == SQLITE_DONE)
            return false;
        if (step != SQLITE_ROW)
            fail(file, QString::fromStdString(db.errorMessage()));
        const QString recognition = columnText(stmt, Col::Recognition);
        if (recognition.isEmpty() || !text::contains(GlobalsAndUtils::MODEL, recognition))
            continue;

        klPhone& phone = *Devices().mPhone;
        phone.mModemName = columnText(stmt, Col::Modemname);
        phone.mGSM_Type = columnText(stmt, Col::GSM_Typ);
        phone.mModemBaud = columnInt(stmt, Col::Baudrate);
        phone.mCpin = columnInt(stmt, Col::CPIN) != 0;
        phone.mCimiCapability = columnText(stmt, Col::Cimi);
        phone.mCOPS = columnInt(stmt, Col::COPS) != 0;
        phone.cvlDev->DeviceId = columnInt(stmt, Col::DeviceID);
        const int maxSpeed = columnInt(stmt, Col::MaxSpeed);
        if (maxSpeed > 0)
            phone.mModemMaxHSDPASpeed = maxSpeed;

        using namespace GlobalsAndUtils;
        Modem_Name = phone.mModemName;
        GSM_Typ = phone.mGSM_Type;
        Modem_Baud = QString::number(phone.mModemBaud);
        CPIN = phone.mCpin;
        CIMI = text::val(phone.mCimiCapability) > 0;
        COPS = phone.mCOPS;
        return true;
    }
}

void ProbeModem::registerDatabaseLookup()
{
    catalogue::setDatabaseLookup([](const QString& brand) { return make_ModemParametersWithDB(brand); });
}

}  // namespace cvl
