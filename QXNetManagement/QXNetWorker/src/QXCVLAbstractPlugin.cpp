/*
 * Base for plugins ranked by two separate unsigned numbers and holding a bag of named properties.
 * A status message is a pointer to member function, called on the delegate with the operation type
 * and the sender.
 */
#include "QXNetWorker/QXCVLAbstractPlugin.h"

namespace qxnetworker {
namespace {

QXCVLComparisonResult compareNumbers(std::uint32_t mine, std::uint32_t theirs)
{
    if (mine < theirs)
        return QXCVLOrderedAscending;
    if (mine > theirs)
        return QXCVLOrderedDescending;
    return QXCVLOrderedSame;
}

}  // namespace

QXCVLAbstractPlugin::QXCVLAbstractPlugin(QObject* parent) : QObject(parent) {}

QXCVLAbstractPlugin::~QXCVLAbstractPlugin() = default;

QXCVLComparisonResult QXCVLAbstractPlugin::compareByOrder(const QXCVLAbstractPlugin& other) const
{
    return compareNumbers(m_pluginOrder, other.m_pluginOrder);
}

QXCVLComparisonResult QXCVLAbstractPlugin::compareByPriority(const QXCVLAbstractPlugin& other) const
{
    return compareNumbers(m_pluginPriority, other.m_pluginPriority);
}

bool QXCVLAbstractPlugin::isSupportService(std::uint32_t service)
{
    return getServices().contains(service);
}

void QXCVLAbstractPlugin::sendStatusMsg(StatusMessage message, std::uint32_t operationType, QObject* sender)
{
    // Without a delegate, or with a null member pointer, the message is dropped silently.
    if (m_delegate && message)
        (m_delegate->*message)(operationType, sender);
}

void QXCVLAbstractPlugin::setProperty(const QString& key, const QVariant& value)
{
    // An invalid QVariant is the way to delete a key; getProperty then returns an invalid
    // QVariant, as for a key not set.
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
}

QVariant QXCVLAbstractPlugin::getProperty(const QString& key) const
{
    return m_properties.value(key);
}

}  // namespace qxnetworker
