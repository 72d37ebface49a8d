// The country and operator queries of DBCommunicator.
#include "cvl/app.h"
#include "cvl/countrychooser.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"
#include "cvl/tokenizer.h"
#include "cvl/yieldpoint.h"

#include <algorithm>
#include <array>

namespace cvl {
namespace {

QString field(const QString& line, int n) { return dbField(line, QStringLiteral("#"), n); }
int intField(const QString& line, int n) { return text::val(field(line, n)); }
// The first N fields of a row, cut once at '#', without strings of their own; those the row
// lacks are empty.
template <int N>
std::array<QStringView, N> firstFields(QStringView line)
{
    // The views point into the row's own characters, so the row must outlive them. They start out
    // empty, which covers fields that the row lacks.
    std::array<QStringView, N> out{};
    const QChar* const stop = line.end();
    const QChar* from = line.begin();
    for (int k = 0; k < N; ++k) {
        // Fields are short: a plain walk finds the separator sooner than a search call.
        const QChar* to = std::find(from, stop, QChar(u'#'));
        out[static_cast<size_t>(k)] = QStringView(from, to);
        // The row ended with this field. For "7#a" and N = 3 the result is "7", "a" and an empty
        // view.
        if (to == stop)
            break;
        from = to + 1;
    }
    return out;
}

std::shared_ptr<CountryChooser>& chooserSlot()
{
    // Created on the first call, so setCountryChooser works however early it is called. Until then
    // the slot holds null, and callers must check for it.
    static std::shared_ptr<CountryChooser> chooser;
    return chooser;
}

}  // namespace

void setCountryChooser(std::shared_ptr<CountryChooser> chooser) { chooserSlot() = std::move(chooser); }
std::shared_ptr<CountryChooser> countryChooser() { return chooserSlot(); }

// ---- Countries

QString DBCommunicator::getCountryNameColumnName() const
{
    // Picks the column with the country names in the program's language; a language other than
    // these three gets the English one. The name goes straight into SQL text, so it must stay one
    // of these fixed words.
    const QString language = App().Language;
    if (text::same(language, QStringLiteral("EN")))
        return QStringLiteral("N3");
    if (text::same(language, QStringLiteral("DE")))
        return QStringLiteral("N27");
    if (text::same(language, QStringLiteral("FR")))
        return QStringLiteral("N28");
    return QStringLiteral("N3");
}

namespace {

// A country from a row "number#short#long#mnc length", with its MCCs read from `iso2mcc`.
std::shared_ptr<Country> countryFromRow(DBCommunicator& comm, const QString& row)
{
    const int isoNumber = intField(row, 1);
    const QString shortName = comm.decodeDBStr(field(row, 2));
    const QString longName = comm.decodeDBStr(field(row, 3));
    const int mncLength = intField(row, 4);
    QList<int> mccs;
    // A separate query per country, because the main row carries just one line per country while a
    // country may have several MCCs.
    const QStringList values =
        comm.db->getValuesFromTable(QStringLiteral("iso2mcc"), QStringLiteral("N8"), QStringLiteral("N7"),
                                    QString::number(isoNumber));
    for (const QString& value : values) {
        mccs.append(text::val(value));
        CooperativeThreads::yieldPoint();
    }
    return std::make_shared<Country>(isoNumber, shortName, longName, mncLength, mccs);
}

// Turns a missing connection into a NilObjectException instead of a null access inside the query.
RealSQLDB& connectionOf(const DBCommunicator& comm)
{
    if (!comm.db)
        throw NilObjectException("DBCommunicator: no connection");
    return *comm.db;
}

}  // namespace

QList<std::shared_ptr<Country>> DBCommunicator::getAllCountries(bool onlyWithOperators)
{
    const QString column = getCountryNameColumnName();
    QString statement = QStringLiteral("SELECT i.N7, N1, ") + column +
                        QStringLiteral(", N10 FROM isocountries i, iso2mcc, mnc_info");
    // The inner join with networks drops countries that have no operator row.
    if (onlyWithOperators)
        statement += QStringLiteral(", networks n");
    statement += QStringLiteral(" WHERE iso2mcc.N8=mnc_info.N8 AND iso2mcc.N7=i.N7");
    if (onlyWithOperators)
        statement += QStringLiteral(" AND n.N7=i.N7");
    // The joins multiply rows: a country with 2 MCCs and 30 networks would come back 60 times.
    // Grouping by N7 leaves one row for each country.
    statement += QStringLiteral(" GROUP BY i.N7;");
    QList<std::shared_ptr<Country>> result;
    const QStringList rows = connectionOf(*this).getLinesFromTable(statement);
    for (const QString& row : rows) {
        result.append(countryFromRow(*this, row));
        CooperativeThreads::yieldPoint();
    }
    return result;
}

QList<std::shared_ptr<Country>> DBCommunicator::getAllCountries() { return getAllCountries(false); }

QList<std::shared_ptr<Country>> DBCommunicator::getAllCountriesWithNotEmptyOperators() { return getAllCountries(true); }

// Searches the global list, not the database, so it finds nothing before openOperatorDatabase has
// filled that list. Several countries may share an MCC; they come back in the order of the list.
QList<std::shared_ptr<Country>> DBCommunicator::getCountriesFromArray(int mcc) const
{
    QList<std::shared_ptr<Country>> result;
    for (const auto& country : GlobalDBProperties::allCountries) {
        if (country->hasMCC(mcc))
            result.append(country);
        CooperativeThreads::yieldPoint();
    }
    return result;
}

std::shared_ptr<Country> DBCommunicator::getCountryFromDB(int isoNumber)
{
    const QString statement = QStringLiteral("SELECT isocountries.N7, N1, ") + getCountryNameColumnName() +
                              QStringLiteral(", N10 FROM isocountries, iso2mcc, mnc_info WHERE "
                                             "iso2mcc.N8=mnc_info.N8 AND iso2mcc.N7=isocountries.N7 AND "
                                             "isocountries.N7=") +
                              QString::number(isoNumber) + u';';
    const QStringList rows = connectionOf(*this).getLinesFromTable(statement);
    // The joins also demand a matching iso2mcc and mnc_info row, so a country without them counts
    // as not found. With several MCCs the rows repeat, and the first is enough.
    if (rows.isEmpty())
        return nullptr;
    return countryFromRow(*this, rows.first());
}

// ---- Operators

QList<std::shared_ptr<REALNO>> DBCommunicator::getRealOperators(const std::shared_ptr<Country>& country)
{
    QList<std::shared_ptr<REALNO>> result;
    // Lookups pass null for an unknown country and rely on getting an empty list back without a
    // query.
    if (!country)
        return result;
    const QStringList rows = connectionOf(*this).getLinesFromTable(
        QStringLiteral("SELECT N13, N8, N9, N14, N26 FROM networks WHERE N7=") + QString::number(country->isoNumber()) +
        u';');
    result.reserve(rows.size());
    for (const QString& row : rows) {
        // Cuts the row once instead of once per field. Only the two texts that need deciphering
        // are copied into strings; the views are used up before the next row.
        const auto f = firstFields<5>(row);
        result.append(std::make_shared<REALNO>(text::val(f[0]), text::val(f[1]), text::val(f[2]),
                                               decodeDBStr(f[3].toString()), country, decodeDBStr(f[4].toString())));
        CooperativeThreads::yieldPoint();
    }
    // The order of sorting after every row: the ties end as the repeated sort leaves them.
    differFunktions::SortNetworksArrayAsAfterEachAppend(result);
    return result;
}

QList<std::shared_ptr<MVNO>> DBCommunicator::getMvnoOperators(const std::shared_ptr<GroupedNetworksOrNetworkOperator>& entry)
{
    QList<std::shared_ptr<MVNO>> result;
    // The entry is either a single operator or a group. For one operator `real` is set and
    // `members` stays empty; for a group it is the other way round. Another kind, or null, gives
    // an empty list.
    const std::shared_ptr<REALNO> real = std::dynamic_pointer_cast<REALNO>(entry);
    QList<std::shared_ptr<REALNO>> members;
    QString condition;
    if (real) {
        condition = QStringLiteral("N17=") + QString::number(real->id());
    } else if (auto group = std::dynamic_pointer_cast<GroupedREALNOs>(entry)) {
        for (const auto& member : group->getGroupedNetworks()) {
            if (!condition.isEmpty())
                condition += QStringLiteral(" OR ");
            // A group with the ids 12 and 15 gives "N17=12 OR N17=15", so one query fetches the
            // virtual operators of the whole group.
            condition += QStringLiteral("N17") + u'=' + QString::number(member->id());
            CooperativeThreads::yieldPoint();
        }
        members = group->getGroupedNetworks();
    } else {
        return result;
    }
    const QStringList rows = connectionOf(*this).getLinesFromTable(
        QStringLiteral("SELECT N11, N12, N17 FROM mvnos WHERE ") + condition + u';');
    for (const QString& row : rows) {
        const int parentId = intField(row, 3);
        // For a single operator this is already the answer, since the loop below has no members to
        // look at. For a group it starts as null, and N17 of the row selects the member.
        std::shared_ptr<REALNO> parent = real;
        for (const auto& member : members) {
            if (member->id() == parentId)
                parent = member;  // the last of equal ids
        }
        // An MVNO is not made without its parent, so a row whose parent id matches no member is
        // left out.
        if (parent)
            result.append(std::make_shared<MVNO>(intField(row, 1), decodeDBStr(field(row, 2)), parent));
        CooperativeThreads::yieldPoint();
    }
    return result;
}

std::shared_ptr<NetworkOperator> DBCommunicator::getRealOperator(const std::shared_ptr<Country>& country, int mcc, int mnc)
{
    // Loads and sorts the whole operator list of the country, so each lookup costs a query. If two
    // entries share MCC and MNC, the first in sorted order wins; a null country ends in null.
    const QList<std::shared_ptr<REALNO>> operators = getRealOperators(country);
    for (const auto& op : operators) {
        if (op->mcc() == mcc && op->mnc() == mnc)
            return op;
        CooperativeThreads::yieldPoint();
    }
    return nullptr;
}

std::shared_ptr<NetworkOperator> DBCommunicator::getRealOperator(const QString& opsID)
{
    // An ID with a character other than a digit gives -1 for both numbers.
    const int mcc = differFunktions::getMccFromOPSID(opsID);
    const int mnc = differFunktions::getMncFromOPSID(opsID);
    const std::shared_ptr<DBCommunicator> shared = GlobalDBProperties::dbComm;
    if (!shared)
        throw NilObjectException("getRealOperator: no database object");
    const QList<std::shared_ptr<Country>> countries = shared->getCountriesFromArray(mcc);
    // Takes the first country that has the MCC, without asking the chooser as the overload with
    // two numbers does. The country comes from the shared communicator, the operators from this
    // object's connection.
    return getRealOperator(countries.isEmpty() ? nullptr : countries.first(), mcc, mnc);
}

std::shared_ptr<NetworkOperator> DBCommunicator::getRealOperator(int mcc, int mnc)
{
    const QList<std::shared_ptr<Country>> countries = getCountriesFromArray(mcc);
    std::shared_ptr<Country> country;
    // One match is used directly, and the chooser is asked only when several countries share the
    // MCC. With no chooser installed, or when it returns null, the result is null.
    if (countries.size() == 1) {
        country = countries.first();
    } else if (countries.size() > 1) {
        if (const std::shared_ptr<CountryChooser> chooser = countryChooser())
            country = chooser->chooseCountry(countries);
    }
    if (!country)
        return nullptr;
    const QList<std::shared_ptr<REALNO>> operators = getRealOperators(country);
    for (const auto& op : operators) {
        if (op->mcc() == mcc && op->mnc() == mnc)
            return op;
        CooperativeThreads::yieldPoint();
    }
    return nullptr;
}

std::shared_ptr<NetworkOperator> DBCommunicator::getOperatorFromDB(int id, const QString& type)
{
    const bool real = text::same(type, QStringLiteral("real"));
    const bool mvno = text::same(type, QStringLiteral("mvno"));
    if (!real && !mvno)
        return nullptr;
    // Real and virtual operators live in separate tables, so the id means something only together
    // with the type. Both statements return the MCC, MNC, country number and name in the same
    // places, which lets the code below read them alike; only the fifth field differs.
    const QString statement =
        real ? QStringLiteral("SELECT N8, N9, N7, N14, N26 FROM networks WHERE N13=") + QString::number(id) + u';'
             : QStringLiteral("SELECT N8, N9, N7, N12, N17 FROM mvnos WHERE N11=") + QString::number(id) + u';';
    const QStringList rows = connectionOf(*this).getLinesFromTable(statement);
    if (rows.isEmpty())
        return nullptr;
    const QString& row = rows.first();
    const int mcc = intField(row, 1);
    const int mnc = intField(row, 2);
    const int countryNumber = intField(row, 3);
    const QString name = decodeDBStr(field(row, 4));
    if (real)
        return std::make_shared<REALNO>(id, mcc, mnc, name, getCountryFromDB(countryNumber), decodeDBStr(field(row, 5)));
    // For a virtual operator the fifth field is the parent's id. The call goes just one level
    // deep, because the "real" case has returned before this line.
    auto parent = std::dynamic_pointer_cast<REALNO>(getOperatorFromDB(intField(row, 5), QStringLiteral("real")));
    if (!parent)
        return nullptr;
    return std::make_shared<MVNO>(id, name, parent);
}

int DBCommunicator::getNumberOfConfigs(const NetworkOperator& op, const QString& type)
{
    // The type is encoded before the comparison because N23 is matched in its stored form. This
    // works because the cipher has no random part: equal texts always encode alike under one key.
    const QString statement = QStringLiteral("SELECT count(*) FROM settings WHERE N13=") + QString::number(op.id()) +
                              QStringLiteral(" AND ") + QStringLiteral("N23") + u'=' + u'"' + encodeDBStr(type) +
                              u'"' + u';';
    const QStringList rows = connectionOf(*this).getLinesFromTable(statement);
    if (rows.isEmpty())
        return 0;
    return intField(rows.first(), 1);
}

}  // namespace cvl
