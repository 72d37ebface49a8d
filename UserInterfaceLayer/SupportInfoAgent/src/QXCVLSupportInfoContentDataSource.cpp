/*
 * Builds a tree of shared nodes from a property list, answers lookups by name, fills leaves
 * through a delegate and writes the tree back as a property list. The tree comes from the model
 * file, from a copy of another tree or from report data, and both constructors then load the
 * display order from its own file. A lookup searches the whole tree, so callers name a section
 * without its path. Fetching is driven by the placeholder text: only a leaf that still holds it is
 * passed to the delegate, so a delegate has to be set before values are collected.
 */
#include "QXCVLSupportInfoContentDataSource.h"

#include "SILocalization.h"

#include "corvilo/plist.h"

#include <QDebug>

using NodePtr = QXCVLSupportInfoContentDataSource::NodePtr;
using Node = QXCVLSupportInfoContentDataSource::Node;

namespace {

const QString kNoInfo = QString::fromLatin1(QXCVLSupportInfoContentDataSource::kNoInformation);
const QString kParentKey = QString::fromLatin1(QXCVLSupportInfoContentDataSource::kParent);

// Copying a Node copies its map of shared pointers, so the children would still be the source's
// own. The loop replaces each one with a copy; without it, a fetch in the snapshot would write
// into the original tree. Neither the root nor a child may be null.
NodePtr deepCopy(const NodePtr& n)
{
    auto c = std::make_shared<Node>(*n);
    for (auto& [name, child] : c->children)
        child = deepCopy(child);
    return c;
}

}  // namespace

// The value's shape decides the kind of node: a dictionary becomes a group, a list of exactly two
// elements that starts with a string becomes a leaf, and the rest stays raw. So ["systemInfo", "No
// Information"] is a leaf with the getter "systemInfo", while a list of three strings is raw. Only
// dictionaries are descended into.
NodePtr QXCVLSupportInfoContentDataSource::fromPlist(const QVariant& value)
{
    auto node = std::make_shared<Node>();
    if (value.typeId() == QMetaType::QVariantMap) {
        node->group = true;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            node->children.emplace(it.key(), fromPlist(it.value()));
        return node;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (list.size() == 2 && list[0].typeId() == QMetaType::QString) {
            node->leaf = true;
            node->getter = list[0].toString();
            node->content = list[1];
            return node;
        }
    }
    node->raw = value;
    return node;
}

QVariant QXCVLSupportInfoContentDataSource::toPlist(const NodePtr& node)
{
    if (node->leaf)
        return QVariantList{node->getter, node->content};
    if (node->group) {
        QVariantMap map;
        for (const auto& [name, child] : node->children)
            map.insert(name, toPlist(child));
        return map;
    }
    return node->raw;
}

QXCVLSupportInfoContentDataSource::QXCVLSupportInfoContentDataSource(NodePtr root) : m_root(std::move(root))
{
    loadOrder();
}

QXCVLSupportInfoContentDataSource::QXCVLSupportInfoContentDataSource()
{
    QString error;
    const QString path = SIResourcesDir() + QStringLiteral("/support_info_model.plist");
    const auto model = corvilo::plist::readFile(path, &error);
    if (!model)
        qWarning().noquote() << "Support Info Agent Error: cannot read the report model" << path << ":" << error;
    // An unreadable model, or one that is not a dictionary, gives an empty group, so the root is
    // still a node that lookups can work on.
    m_root = fromPlist(model && model->typeId() == QMetaType::QVariantMap ? *model : QVariant(QVariantMap()));
    loadOrder();
}

void QXCVLSupportInfoContentDataSource::loadOrder()
{
    const auto order = corvilo::plist::readFile(SIResourcesDir() + QStringLiteral("/support_info_order.plist"));
    // Without an order file the map is empty and getOrderedChildItemsForItem falls back to key
    // order.
    m_order = order ? order->toMap() : QVariantMap();
}

std::unique_ptr<QXCVLSupportInfoContentDataSource> QXCVLSupportInfoContentDataSource::initWithDataModel(
    const NodePtr& root)
{
    return std::unique_ptr<QXCVLSupportInfoContentDataSource>(new QXCVLSupportInfoContentDataSource(deepCopy(root)));
}

std::unique_ptr<QXCVLSupportInfoContentDataSource> QXCVLSupportInfoContentDataSource::initWithRawDataModel(
    const QByteArray& data)
{
    QString error;
    const auto value = corvilo::plist::parse(data, &error);
    // Parsing succeeded here, so the parser gave no reason; this one is set for the log line
    // below.
    if (value && value->typeId() != QMetaType::QVariantMap)
        error = QStringLiteral("the report is not a dictionary");
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << QStringLiteral("Error read support info content: %1").arg(error);
        return nullptr;
    }
    return std::unique_ptr<QXCVLSupportInfoContentDataSource>(new QXCVLSupportInfoContentDataSource(fromPlist(*value)));
}

// A group's own children are compared before its subgroups are entered. Should a name occur twice,
// an entry deep inside an earlier group is found before one nearer the top of a later group.
NodePtr QXCVLSupportInfoContentDataSource::locateValueByKey(const QString& name, const NodePtr& root)
{
    if (name.isEmpty())
        return root;
    if (!root || !root->group)
        return nullptr;
    if (auto it = root->children.find(name); it != root->children.end())
        return it->second;
    for (const auto& [key, child] : root->children) {
        if (child->group) {
            if (auto hit = locateValueByKey(name, child))
                return hit;
        }
    }
    return nullptr;
}

NodePtr QXCVLSupportInfoContentDataSource::locateDictByKey(const QString& name, const NodePtr& root)
{
    NodePtr n = locateValueByKey(name, root);
    return n && n->group ? n : nullptr;
}

QVariant QXCVLSupportInfoContentDataSource::getDataForKey(const QString& name) const
{
    const NodePtr n = getValueByKey(name);
    if (!n)
        return QVariant();
    if (n->leaf)
        return n->content;
    if (n->group) {
        auto it = n->children.find(kParentKey);
        if (it != n->children.end() && it->second->leaf)
            return it->second->content;
    }
    return QVariant();
}

// Writes only into a leaf with this name. A missing name or a group is left alone, so this does
// not reach a group's "_parent_" leaf as getDataForKey does.
void QXCVLSupportInfoContentDataSource::setData(const QVariant& content, const QString& name)
{
    const NodePtr n = getValueByKey(name);
    if (n && n->leaf)
        n->content = content;
}

void QXCVLSupportInfoContentDataSource::updateNode(const NodePtr& leaf)
{
    if (!leaf || !leaf->leaf || !m_delegate)
        return;
    if (leaf->content.typeId() != QMetaType::QString || leaf->content.toString() != kNoInfo)
        return;
    // An invalid result leaves the placeholder in place, so a later pass tries the getter again.
    const QVariant result = m_delegate->performGetter(leaf->getter);
    if (result.isValid())
        leaf->content = result;
}

void QXCVLSupportInfoContentDataSource::collectAllValuesFromRoot(const NodePtr& value)
{
    if (!value)
        return;
    if (value->leaf) {
        updateNode(value);
        return;
    }
    if (!value->group)
        return;
    // The group's own content is fetched before its children. The loop below meets the same leaf
    // again, and updateNode then skips it unless it still holds the placeholder.
    if (auto it = value->children.find(kParentKey); it != value->children.end() && it->second->leaf)
        updateNode(it->second);
    for (const auto& [name, child] : value->children)
        collectAllValuesFromRoot(child);
}

QStringList QXCVLSupportInfoContentDataSource::getOrderedChildItemsForItem(const QString& item) const
{
    const NodePtr group = locateDictByKey(item, m_root);
    if (!group)
        throw SIException(QStringLiteral("NSException"), QStringLiteral("Fatal error. Item not found: %1").arg(item));
    const QString orderKey = item.isEmpty() ? QStringLiteral("/") : item;
    // An entry in the order file is returned as it stands: it is not compared with the tree, so it
    // decides alone which children are shown. The root's entry is stored under "/".
    if (m_order.contains(orderKey))
        return m_order.value(orderKey).toStringList();
    QStringList names;
    for (const auto& [name, child] : group->children) {
        if (name != kParentKey)
            names << name;
    }
    return names;
}

int QXCVLSupportInfoContentDataSource::numberOfChildrenOfItem(const QString& item) const
{
    return int(getOrderedChildItemsForItem(item).size());
}

QString QXCVLSupportInfoContentDataSource::childOfItem(int index, const QString& item) const
{
    const QStringList children = getOrderedChildItemsForItem(item);
    if (index < 0 || index >= children.size())
        throw SIException(QStringLiteral("NSException"), QStringLiteral("Unsupported index for the item %1").arg(item));
    return children[index];
}

bool QXCVLSupportInfoContentDataSource::isItemExpandable(const QString& item) const
{
    const NodePtr n = locateValueByKey(item, m_root);
    return n && n->group && !n->children.empty();
}

QString QXCVLSupportInfoContentDataSource::objectValueForItem(const QString& item) const
{
    return item.isEmpty() ? QStringLiteral("/") : SILocalizedString(item);
}

QByteArray QXCVLSupportInfoContentDataSource::getContentData() const { return corvilo::plist::toXml(toPlist(m_root)); }

int QXCVLSupportInfoContentDataSource::indexOfTopItem(const QString& name) const
{
    return int(getOrderedChildItemsForItem(QString()).indexOf(name));
}
