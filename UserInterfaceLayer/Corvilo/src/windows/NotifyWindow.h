// Notification bubbles: a small borderless window at the top right of the screen that fades in,
// shows a status message and fades out after the time its attributes give, or on a click. The
// new-SMS bubble adds the sender's number and the date, and hears the SMS status relay.
#pragma once

#include "qxsms/QXStatusNotifyHandler.h"

#include "corvilo/clock.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class SMSNotifyWindow;
}

namespace cvl {

// The dark rounded background of a bubble.
class NotifyBox : public QWidget {
    Q_OBJECT
public:
    explicit NotifyBox(QWidget* parent = nullptr);
    static void drawNotifyBadge(QPainter& painter, const QRectF& rect, const QColor& colour, bool fill, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class NotifyWindow : public QWidget, public MessageBubbleProtocol {
    Q_OBJECT
public:
    static constexpr unsigned kCloseOnClick = 0x1;
    static constexpr unsigned kActivateOnClick = 0x2;
    static constexpr int kFadeStepMs = 40;
    static constexpr int kCloseCheckMs = 500;
    static constexpr int kActivateDelayMs = 120;

    explicit NotifyWindow(corvilo::Clock& clock, QWidget* parent = nullptr);
    ~NotifyWindow() override;

    // The seconds after which a message with these attributes closes; 0 for none.
    static int displaySeconds(unsigned attributes);

    void sendMessageBubble(const QString& text, unsigned attributes) override;
    void clearMessageBubble() override;

    // What a click with the open-SMS bit does (after 0.12 s).
    void setActivateSMSApplication(std::function<void()> activate) { m_activate = std::move(activate); }
    virtual double yOffset() const { return 0.0; }
    bool isShown() const { return m_shown; }
    double alpha() const { return m_alpha; }
    // Starts the fade-out; the bubble is never closed, only hidden.
    void fadeOut();

protected:
    void showMessage(const QString& text);
    void mousePressEvent(QMouseEvent* event) override;
    // The field shows its text as it stands, never as markup.
    void setMessageField(QLabel* field)
    {
        m_msgField = field;
        if (m_msgField)
            m_msgField->setTextFormat(Qt::PlainText);
    }

private:
    void closeTimer();
    void setAlpha(double alpha);

    corvilo::Clock& m_clock;
    QLabel* m_msgField = nullptr;
    QDateTime m_closeTime;  // invalid: no timed close pending
    bool m_closeOnClick = false;
    bool m_activateBMCOnClick = false;
    bool m_shown = false;
    double m_alpha = 0.0;
    std::unique_ptr<corvilo::Timer> m_fadeIn;
    std::unique_ptr<corvilo::Timer> m_fadeOutTimer;
    std::unique_ptr<corvilo::Timer> m_activateTimer;
    std::vector<std::unique_ptr<corvilo::Timer>> m_closeTimers;
    std::function<void()> m_activate;
};

class NotifySMSWindow : public NotifyWindow, public MessageSMSProtocol {
    Q_OBJECT
public:
    // Registers with the process-wide SMS status relay.
    explicit NotifySMSWindow(corvilo::Clock& clock, QWidget* parent = nullptr);
    ~NotifySMSWindow() override;

    double yOffset() const override { return 48.0; }
    void sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                        unsigned attributes) override;
    void clearMessageSMS() override { clearMessageBubble(); }
    // "%d. %B %Y, %H:%M:%S" in the local time zone and the user's language.
    static QString formatDate(const QDateTime& date);

private:
    std::unique_ptr<Ui::SMSNotifyWindow> m_ui;
};

}  // namespace cvl
