#include "cvl/differfunktions.h"

#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"

namespace cvl::differFunktions {

bool detail::keyLessOrEqual(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) <= 0;
}

void SortCountryArray(QList<std::shared_ptr<Country>>& array)
{
    quickSortCountry(array, 0, static_cast<int>(array.size()) - 1);
}

void quickSortCountry(QList<std::shared_ptr<Country>>& array, int lo, int hi)
{
    detail::quickSort(array, lo, hi, detail::countryKey);
}

int partitionCountry(QList<std::shared_ptr<Country>>& array, int lo, int hi, int pivotIndex)
{
    return detail::partition(array, lo, hi, pivotIndex, detail::countryKey);
}

void swapCountry(QList<std::shared_ptr<Country>>& array, int a, int b) { array.swapItemsAt(a, b); }

namespace {

bool numericOrEmpty(const QString& s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

int sliceValue(const QString& opsID, int start, int length)
{
    if (!numericOrEmpty(opsID))
        return -1;
    return text::val(text::mid(opsID, start, length));
}

}  // namespace

int getMccFromOPSID(const QString& opsID) { return sliceValue(opsID, 1, 3); }
int getMncFromOPSID(const QString& opsID) { return sliceValue(opsID, 4, 3); }
int getMncFromOPSID(const QString& opsID, int length) { return sliceValue(opsID, 4, length); }

QString retrieveOPSIDFromIMSI(const QString& imsi)
{
    const int mcc = text::val(text::left(imsi, 3));
    const std::shared_ptr<DBCommunicator> db = GlobalDBProperties::dbComm;
    if (!db)
        throw NilObjectException("retrieveOPSIDFromIMSI: no database object");
    const QList<std::shared_ptr<Country>> countries = db->getCountriesFromArray(mcc);
    const int mncLength = countries.isEmpty() ? 5 : countries.first()->mnc_length();
    return text::left(imsi, 3 + mncLength);
}

}  // namespace cvl::differFunktions
