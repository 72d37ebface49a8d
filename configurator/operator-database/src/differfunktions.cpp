#include "cvl/differfunktions.h"

#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/textutil.h"

#include <QHash>

#include <algorithm>

namespace cvl::differFunktions {

bool detail::keyLessOrEqual(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) <= 0;
}

std::vector<int> detail::ranksOf(const QStringList& keys)
{
    // Each text is compared once: equal texts share the rank of their first copy.
    std::vector<int> copyOf(static_cast<size_t>(keys.size()));
    std::vector<int> distinct;
    QHash<QStringView, int> seen;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        int& slot = copyOf[static_cast<size_t>(i)];
        if (i > 0 && keys.at(i) == keys.at(i - 1)) {
            slot = copyOf[static_cast<size_t>(i - 1)];
            continue;
        }
        const auto found = seen.constFind(keys.at(i));
        if (found != seen.cend()) {
            slot = found.value();
            continue;
        }
        slot = static_cast<int>(distinct.size());
        seen.insert(keys.at(i), slot);
        distinct.push_back(static_cast<int>(i));
    }
    std::vector<int> byKey(distinct);
    std::sort(byKey.begin(), byKey.end(), [&keys](int a, int b) {
        return QString::compare(keys.at(a), keys.at(b), Qt::CaseInsensitive) < 0;
    });
    std::vector<int> rankOfCopy(distinct.size());
    int rank = 0;
    for (size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && !keyLessOrEqual(keys.at(byKey[k]), keys.at(byKey[k - 1])))
            ++rank;
        rankOfCopy[static_cast<size_t>(copyOf[static_cast<size_t>(byKey[k])])] = rank;
    }
    std::vector<int> ranks(copyOf.size());
    for (size_t i = 0; i < ranks.size(); ++i)
        ranks[i] = rankOfCopy[static_cast<size_t>(copyOf[i])];
    return ranks;
}

namespace {

// What quickSort and partition of the header do to a sorted list with one element appended, on
// the ranks of the elements (r[i]: the rank of a[i]). The list is in order but for one element,
// so where each partition leaves the elements follows from the ranks, and a step costs a run of
// equal ranks rather than a pass over its part.
struct RankSort {
    std::vector<int> a;  // element numbers
    std::vector<int> r;

    int rankAt(int i) const { return r[static_cast<size_t>(i)]; }
    int elementAt(int i) const { return a[static_cast<size_t>(i)]; }
    void put(int i, int element, int rank)
    {
        a[static_cast<size_t>(i)] = element;
        r[static_cast<size_t>(i)] = rank;
    }
    void swapElements(int i, int j) { std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]); }
    // The end of the run of i's rank from i on, before limit.
    int runEnd(int i, int limit) const
    {
        const int rank = rankAt(i);
        while (i + 1 < limit && rankAt(i + 1) == rank)
            ++i;
        return i;
    }
    // The pivot at m moves behind its run of equal ranks, m..end (the run moves one place left),
    // and the part left of it, lo..end - 1, is sorted. Returns where the part right of it begins.
    int pivotBehindRun(int lo, int m, int end)
    {
        const int pivotElement = elementAt(m);
        for (int i = m; i < end; ++i)
            a[static_cast<size_t>(i)] = elementAt(i + 1);
        a[static_cast<size_t>(end)] = pivotElement;
        quickSortInOrder(lo, end - 1);
        return end + 1;
    }

    // quickSort on ranks that do not fall. The ranks stay as they are; of the elements, the pivot
    // moves behind the equal ranks that follow it, or (when the last rank equals it) changes places
    // with the last element, and both sides are again in order.
    void quickSortInOrder(int lo, int hi)
    {
        while (lo < hi) {
            const int m = lo + (hi - lo) / 2;
            if (rankAt(hi) == rankAt(m)) {
                // Nothing right of the pivot: the left part is all that is left. With one rank
                // only, that holds down to the first element.
                const bool oneRank = rankAt(lo) == rankAt(hi);
                do {
                    swapElements(lo + (hi - lo) / 2, hi);
                    --hi;
                } while (oneRank && lo < hi);
                continue;
            }
            lo = pivotBehindRun(lo, m, runEnd(m, hi));
        }
    }

    // quickSort where only the last rank is out of order: below the one before it.
    void quickSortLastOutOfOrder(int lo, int hi)
    {
        while (lo < hi) {
            if (rankAt(hi) >= rankAt(hi - 1)) {
                quickSortInOrder(lo, hi);
                return;
            }
            const int m = lo + (hi - lo) / 2;
            const int pivot = rankAt(m);
            const int last = rankAt(hi);
            const int end = runEnd(m, hi);
            if (last > pivot) {
                // The last element passes the pivot's run and stays last.
                lo = pivotBehindRun(lo, m, end);
                continue;
            }
            // The last element takes the pivot's place, the pivot follows its run, and the first
            // element above the run becomes the last.
            const int pivotElement = elementAt(m);
            put(m, elementAt(hi), last);
            if (end + 1 < hi)
                put(hi, elementAt(end + 1), rankAt(end + 1));
            put(end + 1, pivotElement, pivot);
            if (m == lo || rankAt(m - 1) <= last)
                quickSortInOrder(lo, end);
            else if (end == m)
                quickSortLastOutOfOrder(lo, end);
            else
                quickSortOneLow(lo, m, end);
            lo = end + 2;
        }
    }

    // quickSort where one element, at q (lo < q < hi), is below the rank before it, the ranks
    // before it are in order and every rank after it is the highest.
    void quickSortOneLow(int lo, int q, int hi)
    {
        for (;;) {
            const int m = lo + (hi - lo) / 2;  // never right of q
            const int low = rankAt(q);
            const int top = rankAt(hi);
            if (m == q) {
                // The low element is the pivot: it goes to the first place above its rank, whose
                // element becomes the last, and the last takes its place.
                int t = lo;
                while (rankAt(t) <= low)
                    ++t;
                const int lowElement = elementAt(q);
                put(q, elementAt(hi), top);
                put(hi, elementAt(t), rankAt(t));
                put(t, lowElement, low);
                quickSortInOrder(lo, t - 1);
                quickSortLastOutOfOrder(t + 1, hi);
                return;
            }
            const int pivot = rankAt(m);
            if (pivot == top) {
                // Every rank but the low one is at most the pivot's: only the pivot and the last
                // change places.
                swapElements(m, hi);
                if (--hi == q) {
                    quickSortLastOutOfOrder(lo, hi);
                    return;
                }
                continue;
            }
            const int end = runEnd(m, q);
            if (low > pivot) {
                // The run ends before the rank above the low one, so the low element stays right.
                lo = pivotBehindRun(lo, m, end);
                continue;
            }
            // The run moves one place left, the low element comes behind it and the pivot after
            // that; the element that followed the run becomes the last and the last takes its
            // place (when the low element followed the run, the last stays).
            const int pivotElement = elementAt(m);
            const int lowElement = elementAt(q);
            const int next = end + 1;
            if (next < q) {
                const int nextElement = elementAt(next);
                const int nextRank = rankAt(next);
                put(q, elementAt(hi), top);
                put(hi, nextElement, nextRank);
            }
            for (int i = m; i < end; ++i)
                a[static_cast<size_t>(i)] = elementAt(i + 1);
            put(end, lowElement, low);
            put(next, pivotElement, pivot);
            if (end == lo || rankAt(end - 1) <= low)
                quickSortInOrder(lo, end);
            else
                quickSortLastOutOfOrder(lo, end);
            quickSortLastOutOfOrder(next + 1, hi);
            return;
        }
    }

    // Sorts after appending the next element to a sorted list.
    void append(int element, int rank)
    {
        a.push_back(element);
        r.push_back(rank);
        const int hi = static_cast<int>(a.size()) - 1;
        if (hi > 0)
            quickSortLastOutOfOrder(0, hi);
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
