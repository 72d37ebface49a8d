#include "cvl/differfunktions.h"

#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"

#include <algorithm>

namespace cvl::differFunktions {

bool detail::keyLessOrEqual(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) <= 0;
}

std::vector<int> detail::ranksOf(const QStringList& keys)
{
    std::vector<int> byKey(static_cast<size_t>(keys.size()));
    for (size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = static_cast<int>(i);
    std::sort(byKey.begin(), byKey.end(), [&keys](int a, int b) {
        return QString::compare(keys.at(a), keys.at(b), Qt::CaseInsensitive) < 0;
    });
    std::vector<int> ranks(byKey.size());
    int rank = 0;
    for (size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && !keyLessOrEqual(keys.at(byKey[k]), keys.at(byKey[k - 1])))
            ++rank;
        ranks[static_cast<size_t>(byKey[k])] = rank;
    }
    return ranks;
}

namespace {

// quickSort and partition of the header, on the ranks of the elements (r[i]: the rank of a[i]).
struct RankSort {
    std::vector<int> a;  // element numbers
    std::vector<int> r;

    void swap(int i, int j)
    {
        std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
        std::swap(r[static_cast<size_t>(i)], r[static_cast<size_t>(j)]);
    }
    int rankAt(int i) const { return r[static_cast<size_t>(i)]; }

    bool nonDecreasing(int lo, int hi) const
    {
        for (int i = lo; i < hi; ++i) {
            if (rankAt(i) > rankAt(i + 1))
                return false;
        }
        return true;
    }

    int partition(int lo, int hi, int pivotIndex)
    {
        const int pivot = rankAt(pivotIndex);
        swap(pivotIndex, hi);
        int store = lo;
        for (int i = lo; i < hi; ++i) {
            if (rankAt(i) <= pivot) {
                if (store != i)
                    swap(store, i);
                ++store;
            }
        }
        swap(hi, store);
        return store;
    }

    // partition() on ranks that do not fall, in the steps it takes there: the pivot moves behind
    // the equal ranks that follow it, or (when the last rank equals it) changes places with the
    // last element. The ranks stay in order, so both sides are of the same kind.
    int partitionInOrder(int hi, int pivotIndex)
    {
        const int p = rankAt(pivotIndex);
        if (rankAt(hi) == p) {
            swap(pivotIndex, hi);
            return hi;
        }
        int end = pivotIndex;
        while (end + 1 < hi && rankAt(end + 1) == p)
            ++end;
        std::rotate(a.begin() + pivotIndex, a.begin() + pivotIndex + 1, a.begin() + end + 1);
        return end;  // the ranks of pivotIndex..end are all p: r stays as it is
    }

    void quickSortInOrder(int lo, int hi)
    {
        while (lo < hi) {
            const int p = partitionInOrder(hi, lo + (hi - lo) / 2);
            if (p == hi) {
                // Nothing right of the pivot: the left part is all that is left.
                hi = p - 1;
                continue;
            }
            quickSortInOrder(lo, p - 1);
            lo = p + 1;
        }
    }

    void quickSort(int lo, int hi, bool checkOrder = true)
    {
        if (lo >= hi)
            return;
        if (checkOrder && nonDecreasing(lo, hi)) {
            quickSortInOrder(lo, hi);
            return;
        }
        const int p = partition(lo, hi, lo + (hi - lo) / 2);
        quickSort(lo, p - 1);
        quickSort(p + 1, hi);
    }

    // Sorts after appending the next element to a sorted list.
    void append(int element, int rank)
    {
        a.push_back(element);
        r.push_back(rank);
        const int hi = static_cast<int>(a.size()) - 1;
        if (hi > 0 && rankAt(hi - 1) <= rank)
            quickSortInOrder(0, hi);
        else
            quickSort(0, hi, false);
    }
};

}  // namespace

std::vector<int> detail::orderOfSortAfterEachAppend(const std::vector<int>& ranks)
{
    std::vector<int> distinct(ranks);
    std::sort(distinct.begin(), distinct.end());
    if (std::adjacent_find(distinct.begin(), distinct.end()) == distinct.end()) {
        // No equal names: one order only.
        std::vector<int> order(ranks.size());
        for (size_t i = 0; i < ranks.size(); ++i)
            order[static_cast<size_t>(ranks[i])] = static_cast<int>(i);
        return order;
    }
    RankSort sort;
    sort.a.reserve(ranks.size());
    sort.r.reserve(ranks.size());
    for (size_t i = 0; i < ranks.size(); ++i)
        sort.append(static_cast<int>(i), ranks[i]);
    return std::move(sort.a);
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
