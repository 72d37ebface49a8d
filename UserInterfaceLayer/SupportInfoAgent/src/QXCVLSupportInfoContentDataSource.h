// A support report as a tree of named items. A leaf holds the name of the getter that produces
// its content and the content ("No Information" until fetched); a group holds named children and
// may hold "_parent_", a leaf with the group's own content. Item names are unique in the tree.
// The tree's shape comes from "support_info_model.plist", the display order from
// "support_info_order.plist".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <stdexcept>

// An error with a name and a reason, as the report code raises them.
class SIException : public std::runtime_error {
public:
    SIException(const QString& name, const QString& reason)
        : std::runtime_error(reason.toStdString()), m_name(name), m_reason(reason)
    {
    }
    QString name() const { return m_name; }
    QString reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

// Produces the content of a leaf by the getter's name; an invalid QVariant for nothing.
class QXCVLSupportInfoProtocol {
public:
    virtual ~QXCVLSupportInfoProtocol() = default;
    virtual QVariant performGetter(const QString& getter) = 0;
};

class QXCVLSupportInfoContentDataSource {
public:
    static constexpr const char kNoInformation[] = "No Information";
    static constexpr const char kParent[] = "_parent_";

    struct Node;
    using NodePtr = std::shared_ptr<Node>;
    struct Node {
        bool leaf = false;
        bool group = false;
        // Neither leaf nor group (a report file may hold anything): kept as it was read.
        QVariant raw;
        // Leaf.
        QString getter;
        QVariant content;
        // Group: children by name, in the dictionary's own (key) order.
        std::map<QString, NodePtr> children;
    };

    // The tree of the shipped model file.
    QXCVLSupportInfoContentDataSource();
    // A deep copy of another tree (a snapshot: fetching in it leaves the source alone).
    static std::unique_ptr<QXCVLSupportInfoContentDataSource> initWithDataModel(const NodePtr& root);
    // A tree read from a report file's property-list data; none (logged) when it is not one.
    static std::unique_ptr<QXCVLSupportInfoContentDataSource> initWithRawDataModel(const QByteArray& data);

    NodePtr getValueByKey(const QString& name) const { return locateValueByKey(name, m_root); }
    // Content of a leaf, or of a group's "_parent_" leaf; invalid otherwise.
    QVariant getDataForKey(const QString& name) const;
    void setData(const QVariant& content, const QString& name);
    // Depth-first lookup: the root's own entry first, then into each group in key order.
    static NodePtr locateValueByKey(const QString& name, const NodePtr& root);
    static NodePtr locateDictByKey(const QString& name, const NodePtr& root);

    // Fetches a leaf that still holds "No Information" through the delegate.
    void updateNode(const NodePtr& leaf);
    void collectAllValues() { collectAllValuesFromRoot(m_root); }
    void collectAllValuesFromRoot(const NodePtr& value);

    // Children of a group (the root for an empty name) in display order; throws SIException
    // "Fatal error. Item not found: %1" when the item is not a group.
    QStringList getOrderedChildItemsForItem(const QString& item) const;
    // Outline answers; an empty item is the root.
    int numberOfChildrenOfItem(const QString& item) const;
    QString childOfItem(int index, const QString& item) const;  // throws "Unsupported index for the item %1"
    bool isItemExpandable(const QString& item) const;
    QString objectValueForItem(const QString& item) const;

    void setDelegate(QXCVLSupportInfoProtocol* delegate) { m_delegate = delegate; }
    QXCVLSupportInfoProtocol* getDelegate() const { return m_delegate; }

    NodePtr getContent() const { return m_root; }
    QVariantMap orderModel() const { return m_order; }
    // The tree as an XML property list.
    QByteArray getContentData() const;
    // Position among the top-level items in display order; -1 when it is not one.
    int indexOfTopItem(const QString& name) const;

    // Conversions between trees and property-list values (leaves are two-element arrays).
    static NodePtr fromPlist(const QVariant& value);
    static QVariant toPlist(const NodePtr& node);

private:
    explicit QXCVLSupportInfoContentDataSource(NodePtr root);
    void loadOrder();

    NodePtr m_root;
    QVariantMap m_order;
    QXCVLSupportInfoProtocol* m_delegate = nullptr;
};
