#include "cvl/devicedatabase.h"

#include "cvl/app.h"
#include "cvl/catalogueengine.h"
#include "cvl/klphone.h"
#include "cvl/preferences.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QtGlobal>

#include <sqlite3.h>

#include <memory>

namespace cvl {
namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// One line in the log naming the file, then the error for the caller.
[[noreturn]] void fail(const QString& file, const QString& what)
{
    const QString line = QStringLiteral("device database %1: %2").arg(file, what);
    qWarning("%s", qPrintable(line));
    throw DeviceDatabaseError(line.toStdString());
}

// The columns the lookup reads, in the order of the query.
enum class Col { Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed };

QString columnText(sqlite3_stmt* stmt, Col column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, int(column)));
    return text ? QString::fromUtf8(text) : QString();
}

int columnInt(sqlite3_stmt* stmt, Col column)
{
    return sqlite3_column_int(stmt, int(column));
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
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (opened != SQLITE_OK)
        fail(file, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));

    static const char kQuery[] =
        "SELECT Recognition, Modemname, GSM_Typ, Baudrate, CPIN, Cimi, COPS, DeviceID, MaxSpeed "
        "FROM Part_devices WHERE brand = ?1 ORDER BY rowid";
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), kQuery, -1, &rawStmt, nullptr) != SQLITE_OK)
        fail(file, QString::fromUtf8(sqlite3_errmsg(db.get())));
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(rawStmt);
    const QByteArray brandUtf8 = brand.toUtf8();
    sqlite3_bind_text(stmt.get(), 1, brandUtf8.constData(), int(brandUtf8.size()), SQLITE_TRANSIENT);

    for (;;) {
        const int step = sqlite3_step(stmt.get());
        if (step == SQLITE_DONE)
            return false;
        if (step != SQLITE_ROW)
            fail(file, QString::fromUtf8(sqlite3_errmsg(db.get())));
        const QString recognition = columnText(stmt.get(), Col::Recognition);
        if (recognition.isEmpty() || !text::contains(GlobalsAndUtils::MODEL, recognition))
            continue;

        klPhone& phone = *Devices().mPhone;
        phone.mModemName = columnText(stmt.get(), Col::Modemname);
        phone.mGSM_Type = columnText(stmt.get(), Col::GSM_Typ);
        phone.mModemBaud = columnInt(stmt.get(), Col::Baudrate);
        phone.mCpin = columnInt(stmt.get(), Col::CPIN) != 0;
        phone.mCimiCapability = columnText(stmt.get(), Col::Cimi);
        phone.mCOPS = columnInt(stmt.get(), Col::COPS) != 0;
        phone.cvlDev->DeviceId = columnInt(stmt.get(), Col::DeviceID);
        const int maxSpeed = columnInt(stmt.get(), Col::MaxSpeed);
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
