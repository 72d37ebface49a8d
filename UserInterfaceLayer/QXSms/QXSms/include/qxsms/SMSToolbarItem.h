// A toolbar item of the SMS windows: a 32 by 32 custom-controls toolbar button with the item's
// image and its label below; a click triggers the item.
#pragma once

#include <QImage>
#include <QWidgetAction>

class SMSToolbarItem : public QWidgetAction {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 32;

    // Label and tool tip from the SMS texts of "<identifier>_Lbl" and "<identifier>_Tip".
    SMSToolbarItem(const QString& identifier, const QImage& image, QObject* parent);

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    QImage m_image;
};
