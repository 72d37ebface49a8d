// The class of the main window: Return and the keypad's Enter do what the Connect button does, and
// the window asks a running support report agent to save its report.
#pragma once

#include <QWidget>

#include <functional>

class QXDistributedNotificationCenter;

namespace cvl {

class QXCVLWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char kSupportInfoSaveNotification[] = "CVLSupportInfoSaveNotification";

    explicit QXCVLWindow(QWidget* parent = nullptr);

    // What Return and Enter do.
    void setConnectHandler(std::function<void()> handler) { m_connect = std::move(handler); }
    // Where the save request goes (the process's centre on the session bus when none).
    void setNotificationCenter(QXDistributedNotificationCenter* center) { m_center = center; }
    // Posts the save request, without object or user info.
    void sendSaveNotification();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_connect;
    QXDistributedNotificationCenter* m_center = nullptr;
};

}  // namespace cvl
