// Where the configurator's windows open: each window, on its first showing, is centred over the
// window it belongs to. That is its parent window when it has one on screen; else the main
// application's window that started the configurator, whose frame the application hands over in
// CVL_OWNER_WINDOW ("x,y,width,height" in screen coordinates); else the screen. A window never
// opens beyond the screen's free area.
#pragma once

#include <QObject>
#include <QRect>

#include <optional>

class QWidget;

namespace cvl {

inline constexpr char kOwnerWindowVariable[] = "CVL_OWNER_WINDOW";

// "x,y,width,height" with a positive width and height; anything else (blanks aside) is none.
std::optional<QRect> parseOwnerGeometry(const QString& text);
// The rectangle as parseOwnerGeometry reads it.
QString ownerGeometryText(const QRect& rect);

// The top-left corner of a frame of `size` centred over `over`, moved into `area` as far as it fits.
QPoint centredPosition(const QSize& size, const QRect& over, const QRect& area);

class WindowPlacement : public QObject {
public:
    // `owner`: the main application's window frame, if any.
    explicit WindowPlacement(std::optional<QRect> owner, QObject* parent = nullptr);
    // The owner from CVL_OWNER_WINDOW.
    static std::optional<QRect> ownerFromEnvironment();

    // Places `window` as on its first showing.
    void place(QWidget* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QRect> m_owner;
};

}  // namespace cvl
