/*
 * Holds a country's names, number and MNC length together with its list of MCCs, and answers
 * whether a whole MCC or a piece of one belongs to it.
 */
#include "cvl/country.h"

#include "cvl/yieldpoint.h"

namespace cvl {

Country::Country(int isoNumber, const QString& countryNameShort, const QString& countryNameLong, int mncLength,
                 const QList<int>& mccs)
    : m_countryNameShort(countryNameShort),
      m_isoNumber(isoNumber),
      m_countryNameLong(countryNameLong),
      m_mncLength(mncLength)
{
    for (int mcc : mccs)
        m_mccs.append(mcc);
}

bool Country::hasMCC(int mcc) const
{
    for (int own : m_mccs) {
        if (own == mcc)
            return true;
        CooperativeThreads::yieldPoint();
    }
    return false;
}

bool Country::hasPartMCC(const QString& part) const
{
    // Every text contains the empty text, so without this check an empty part would match each
    // country that has an MCC. The part may sit anywhere: "62" finds 262.
    if (part.isEmpty())
        return false;
    for (int own : m_mccs) {
        if (QString::number(own).contains(part))
            return true;
        CooperativeThreads::yieldPoint();
    }
    return false;
}

}  // namespace cvl
