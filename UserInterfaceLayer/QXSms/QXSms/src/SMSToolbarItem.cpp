#include "qxsms/SMSToolbarItem.h"

#include "qxsms/SMSLocalizedString.h"

#include "QXControls/QXToolbarButton.h"

#include <QLabel>
#include <QVBoxLayout>

SMSToolbarItem::SMSToolbarItem(const QString& identifier, const QImage& image, QObject* parent)
    : QWidgetAction(parent), m_image(image)
{
    setObjectName(identifier);
    setText(SMSLocalizedString(identifier + QStringLiteral("_Lbl")));
    setToolTip(SMSLocalizedString(identifier + QStringLiteral("_Tip")));
    if (!image.isNull())
        setIcon(QIcon(QPixmap::fromImage(image)));
}

QWidget* SMSToolbarItem::createWidget(QWidget* parent)
{
    auto* item = new QWidget(parent);
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    auto* button = new QXToolbarButton(item);
    button->setObjectName(objectName());
    // The image has no text of its own; assistive tools name it by its label.
    button->setAccessibleName(text());
    button->setAccessibleDescription(toolTip());
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setImage(QPixmap::fromImage(m_image));
    button->setTarget(this);
    button->setAction("trigger");
    auto* label = new QLabel(text(), item);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    item->setToolTip(toolTip());
    return item;
}
