// Helpers that the database layer and the operator detection share: the in-place quicksorts of
// countries (by short name) and operators (by name), the split of a numeric operator ID into MCC
// and MNC, and the home operator ID of an IMSI.
#pragma once

#include "cvl/configs.h"
#include "cvl/country.h"
#include "cvl/networkoperator.h"

#include <QList>
#include <QString>

#include <memory>
#include <type_traits>
#include <vector>

namespace cvl::differFunktions {

namespace detail {

bool keyLessOrEqual(const QString& a, const QString& b);  // ignoring case

template <class T, class Key>
int partition(QList<std::shared_ptr<T>>& array, int lo, int hi, int pivotIndex, Key key)
{
    const QString pivotKey = key(*array[pivotIndex]);
    array.swapItemsAt(pivotIndex, hi);
    int store = lo;
    for (int i = lo; i < hi; ++i) {
        if (keyLessOrEqual(key(*array[i]), pivotKey)) {
            array.swapItemsAt(store, i);
            ++store;
        }
    }
    array.swapItemsAt(hi, store);
    return store;
}

template <class T, class Key>
void quickSort(QList<std::shared_ptr<T>>& array, int lo, int hi, Key key)
{
    if (lo >= hi)
        return;
    const int p = partition(array, lo, hi, lo + (hi - lo) / 2, key);
    quickSort(array, lo, p - 1, key);
    quickSort(array, p + 1, hi, key);
}

inline QString countryKey(const Country& c) { return c.countryNameShort(); }
inline QString networkKey(const NetworkOperator& n) { return n.name(); }

template <class T>
using IfOperator = std::enable_if_t<std::is_base_of_v<NetworkOperator, T>, int>;

}  // namespace detail

// Countries by short name, ascending, letter case ignored; not stable.
void SortCountryArray(QList<std::shared_ptr<Country>>& array);
void quickSortCountry(QList<std::shared_ptr<Country>>& array, int lo, int hi);
int partitionCountry(QList<std::shared_ptr<Country>>& array, int lo, int hi, int pivotIndex);
void swapCountry(QList<std::shared_ptr<Country>>& array, int a, int b);

// Operators (of any record class) by name, ascending, letter case ignored; not stable.
template <class T, detail::IfOperator<T> = 0>
void quickSortNetwork(QList<std::shared_ptr<T>>& array, int lo, int hi)
{
    detail::quickSort(array, lo, hi, detail::networkKey);
}
template <class T, detail::IfOperator<T> = 0>
void SortNetworksArray(QList<std::shared_ptr<T>>& array)
{
    quickSortNetwork(array, 0, static_cast<int>(array.size()) - 1);
}
namespace detail {
// The order in which sorting the list after each appended element leaves it, for elements of
// the given ranks (equal names, equal ranks): the same quicksort steps, on numbers.
std::vector<int> orderOfSortAfterEachAppend(const std::vector<int>& ranks);
// Ranks of the texts in the order of keyLessOrEqual.
std::vector<int> ranksOf(const QStringList& keys);
}  // namespace detail

// What SortNetworksArray after every appended element gives, the ties included, without
// sorting the texts again each time.
template <class T, detail::IfOperator<T> = 0>
void SortNetworksArrayAsAfterEachAppend(QList<std::shared_ptr<T>>& array)
{
    QStringList names;
    names.reserve(array.size());
    for (const auto& n : array)
        names.append(detail::networkKey(*n));
    const std::vector<int> order = detail::orderOfSortAfterEachAppend(detail::ranksOf(names));
    QList<std::shared_ptr<T>> sorted;
    sorted.reserve(array.size());
    for (const int i : order)
        sorted.append(array.at(i));
    array = std::move(sorted);
}

template <class T, detail::IfOperator<T> = 0>
int partitionNetwork(QList<std::shared_ptr<T>>& array, int lo, int hi, int pivotIndex)
{
    return detail::partition(array, lo, hi, pivotIndex, detail::networkKey);
}
template <class T, detail::IfOperator<T> = 0>
void swapNetwork(QList<std::shared_ptr<T>>& array, int a, int b)
{
    array.swapItemsAt(a, b);
}

// An operator ID is numeric when it consists of decimal digits only. Not numeric: -1. Otherwise
// the value of the slice (0 for an empty one): the first 3 characters for the MCC, up to 3 (or
// `length`) characters from the fourth on for the MNC.
int getMccFromOPSID(const QString& opsID);
int getMncFromOPSID(const QString& opsID);
int getMncFromOPSID(const QString& opsID, int length);

// The first 3 + MNC length characters of the IMSI, the MNC length being that of the first country
// of the IMSI's MCC in GlobalDBProperties::allCountries, or 5 when no country has it.
QString retrieveOPSIDFromIMSI(const QString& imsi);

// ---- Settings
// The position of the first setting with the smallest priority; -1 for an empty list.
// NilObjectException for a missing element.
int getIndexOfSettingWithLowestPrio(const QList<std::shared_ptr<Config>>& settings);
// The access point name from the accessor of the setting's class; empty without a setting.
QString getAPN(const std::shared_ptr<Config>& setting);
// "<operator ID>,<operator id>,<network type>,<setting id>,<setting type>"; the last two empty
// without a setting. NilObjectException without an operator.
QString buildConfigInfoString(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& setting);
void appendArrayToArray(QList<std::shared_ptr<Config>>& target, const QList<std::shared_ptr<Config>>& source);
// The dial values of the session record from the setting, "rotund_xo" placeholders without one;
// the operator becomes GlobalDBProperties::homeOperator.
void updateConfigsData(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& setting);
// The dial values of the session record as a setting: the one in use, whichever way it was
// chosen; none while no setting was chosen (empty values or the "rotund_xo" placeholders).
std::shared_ptr<ConfigCustomSettings> settingInUse();
// The operator's settings of the five record types, through GlobalDBProperties::dbComm.
int getNumberOfConfigs(const NetworkOperator& op);
// The user's own setting from the stored record in GlobalsAndUtils::VPN_Info: fields 4, 6, 7, 8, 9
// as APN, user name, password and DNS, both use flags on, automatic DNS off.
std::shared_ptr<ConfigCustomSettings> fetchDataAndCreateCustomConfig(const QString& record);

}  // namespace cvl::differFunktions
