/*
 * Offers string helpers that count characters and fields from 1 and, apart from inStrB, ignore
 * case when they compare. Positions out of range give 0 or an empty string instead of an error.
 */
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

#include <QStringList>

namespace cvl::text {

int inStr(int start, const QString& s, const QString& find)
{
    if (start < 1)
        start = 1;
    if (start > s.size() + 1)
        return 0;
    const qsizetype p = s.indexOf(find, start - 1, Qt::CaseInsensitive);
    // Back to counting from 1, with 0 for not found: inStr(3, "abcabc", "B") searches from index
    // 2, hits index 4 and gives 5.
    return p < 0 ? 0 : static_cast<int>(p) + 1;
}

int inStrB(int start, const QString& s, const QString& find)
{
    if (start < 1)
        start = 1;
    if (start > s.size() + 1)
        return 0;
    const qsizetype p = s.indexOf(find, start - 1, Qt::CaseSensitive);
    return p < 0 ? 0 : static_cast<int>(p) + 1;
}

QString mid(const QString& s, int start, int len)
{
    if (start < 1 || start > s.size())
        return {};
    // A negative length means up to the end.
    if (len < 0)
        return s.mid(start - 1);
    return s.mid(start - 1, len);
}

QString left(const QString& s, int len)
{
    return len <= 0 ? QString() : s.left(len);
}

QString right(const QString& s, int len)
{
    return len <= 0 ? QString() : s.right(len);
}

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool contains(const QString& s, const QString& find)
{
    return s.contains(find, Qt::CaseInsensitive);
}

bool beginsWith(const QString& s, const QString& head)
{
    return s.startsWith(head, Qt::CaseInsensitive);
}

QString replaceAll(const QString& s, const QString& find, const QString& with)
{
    // For an empty search text Qt would insert the new text around the characters.
    if (find.isEmpty())
        return s;
    QString out = s;
    out.replace(find, with, Qt::CaseInsensitive);
    return out;
}

int val(QStringView s)
{
    return corvilo::at::leadingNumber(s);
}

QString nthField(const QString& s, const QString& sep, int n)
{
    if (n < 1)
        return {};
    const QStringList parts = s.split(sep, Qt::KeepEmptyParts, Qt::CaseInsensitive);
    // Empty fields count: "a;;b" has "b" as field 3. An empty result may also mean that n is
    // beyond the last field.
    return n <= parts.size() ? parts[n - 1] : QString();
}

int countFields(const QString& s, const QString& sep)
{
    return static_cast<int>(s.split(sep, Qt::KeepEmptyParts, Qt::CaseInsensitive).size());
}

}  // namespace cvl::text
