// Operator records ("<operator ID>;..."): looking records up by ID and moving a distributor's
// preferred operators to the front of their country's block.
#pragma once

#include <QString>
#include <QStringList>

namespace cvl::ModulUtils {

// Reorders the array (ascending by country code) so that in each country block the records of
// the first preferred ID of that country (the list sorted first, in place) come first, keeping
// their order; the result is always a permutation of the array. An empty array stays as it is.
void sortNetworkArrayByList(QStringList& networks, QStringList& preferences);
// The records whose ID equals `id` (ignoring case), in order, into `out` from position 0; the
// count. No match leaves `out` as it was.
int getAllNetworksFromArrayByID(const QStringList& networks, const QString& id, QStringList& out);
// The first record with that ID, or the empty text.
QString getNetworkFromArrayByID(const QStringList& networks, const QString& id);

}  // namespace cvl::ModulUtils
