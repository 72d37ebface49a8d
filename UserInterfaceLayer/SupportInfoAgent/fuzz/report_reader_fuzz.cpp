// Report files are outside input: reading one and walking it must never crash.
#include "QXCVLSupportInfoContentDataSource.h"
#include "QXCVLSupportInfoDocument.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk(const QXCVLSupportInfoContentDataSource& source, const QString& item, int depth)
{
    // Bounds the recursion, whatever nesting a report claims: depths 0 to 16 are read, deeper
    // items are left.
    if (depth > 16)
        return;
    QStringList children;
    try {
        children = source.getOrderedChildItemsForItem(item);
    } catch (const SIException&) {
        // A refused item is an expected outcome and just ends this branch; an exception of another
        // type leaves the function and counts as a finding.
        return;
    }
    for (const QString& child : children) {
        (void)QXCVLSupportInfoDocument::kindOf(source.getDataForKey(child));
        (void)source.isItemExpandable(child);
        walk(source, child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto source = QXCVLSupportInfoContentDataSource::initWithRawDataModel(bytes);
    // Input that gives no data source is a normal result, so there is nothing to walk.
    if (!source)
        return 0;
    walk(*source, QString(), 0);
    (void)source->getContentData();
    return 0;
}
