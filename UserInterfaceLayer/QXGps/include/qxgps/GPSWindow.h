// The GPS window's top-level widget; the controller decides whether it may close.
#pragma once

#include <QWidget>

#include <functional>

class GPSWindow : public QWidget {
public:
    explicit GPSWindow(QWidget* parent = nullptr);

    // Windows made from now on use the textured look (or not).
    static void setUseTexturedWindow(bool textured);
    static bool useTexturedWindow();
    bool isTextured() const { return m_textured; }

    void setShouldClose(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }
    void setWillClose(std::function<void()> willClose) { m_willClose = std::move(willClose); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_textured;
    std::function<bool()> m_shouldClose;
    std::function<void()> m_willClose;
};
