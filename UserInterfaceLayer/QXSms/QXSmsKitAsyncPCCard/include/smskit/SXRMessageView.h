// Shows one SMS in the reading pane: the correspondent's picture, an address line (rich text
// prepared by the window), a grey separator and the selectable message text. Inside a scroll area
// the view grows in height to fit a long text and shows its top.
#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QTextEdit;

namespace smskit {

class SXRMessageView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFotoSize = 64;

    explicit SXRMessageView(QWidget* parent = nullptr);

    // Rich text; a null text shows nothing.
    void setAddress(const QString& address);
    QString address() const { return m_address; }
    void setMessage(const QString& message);
    QString message() const { return m_message; }
    // Shown at 64 by 64 points; a null image for none.
    void setFoto(const QImage& foto);
    QImage foto() const { return m_foto; }
    // Takes the size of the parent.
    void initSizes();

    QLabel* addressView() const { return m_addressView; }
    QTextEdit* messageView() const { return m_messageView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutContents();

    QString m_address;
    QString m_message;
    QImage m_foto;
    QLabel* m_addressView = nullptr;
    QTextEdit* m_messageView = nullptr;
    int m_separatorY = -1;
    bool m_inLayout = false;
};

}  // namespace smskit
