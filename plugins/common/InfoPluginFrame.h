// What the five info plug-ins share: the common view set-up and its fields, the readable texts, the
// clock their timers run on, the log and the billing-period arithmetic.
#pragma once

#include "corvilo/clock.h"

#include <QDate>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;
class QXBox;

Q_DECLARE_LOGGING_CATEGORY(lcInfoPlugins)

namespace infoplugins {

constexpr std::uint32_t kPluginVersion = 0x2000;
constexpr char kFontSizePath[] = "/corvilo/Skin/Plugins/FontSize";

// Statuses the plug-ins react to.
enum : std::uint32_t {
    StatusDeviceGone = 0,
    StatusBusy = 1,
    StatusNetworkInfoTaken = 3,
    StatusInfoUpdateEnded = 4,
    StatusConnected = 5,
    StatusDisconnected = 6,
};

// The content box white with corner radius 5.
void setUpContentBox(QXBox* box);
// The skin's plug-in font size, none when the repository has none (or cannot be read).
std::optional<double> skinFontSize();
// Every control among the subviews of the content box's first subview gets the reference's font
// family at the skin's size; false (nothing changed) without a size.
bool applySkinFontSize(QXBox* contentBox, const QWidget* reference);

// Bytes and durations as the views show them.
QString bytesText(double bytes);
QString timeText(double seconds);

// The clock the plug-ins' timers and "now" run on (the system clock unless a test set one).
corvilo::Clock& pluginClock();
void setClock(corvilo::Clock* clock);

// A failure of the billing-period computation.
class PeriodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PeriodBounds {
    double currentStart = 0;
    double currentEnd = 0;
    double lastStart = 0;
    double lastEnd = 0;
};

// The bounds of the current and the previous billing period at now (seconds since 2001-01-01),
// from the period preferences read through preference. Throws PeriodError.
PeriodBounds computePeriodBounds(const std::function<QVariant(const QString&)>& preference, const QDateTime& now);

// Calendar date in which days and months beyond their range roll over (31 April is 1 May).
QDate rolledDate(int year, int month, int day);

}  // namespace infoplugins

class QGridLayout;
class QLabel;

namespace infoplugins {

// A view controller's window as the plug-ins build it: the window (named after its form) holds
// the main view, the main view the content box, the box one panel whose children are the controls.
struct FrameView {
    QWidget* window = nullptr;
    QWidget* mainView = nullptr;
    QXBox* contentBox = nullptr;
    QWidget* panel = nullptr;
    QGridLayout* grid = nullptr;
};
FrameView makeFrameView(const QString& formName, int width, int height);
// A label on the panel's grid (over columnSpan columns); a title when text is given, a value field
// otherwise.
QLabel* addLabel(const FrameView& view, const QString& objectName, const QString& text, int row, int column,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, int columnSpan = 1);
// Deletes a view controller's main view and window, unless the application is gone (and took them).
void deleteFrame(QWidget* mainView, QWidget* window);
// The field's text (when there is a field); a title, when given, is shown only while the text is not empty.
void setValue(QLabel* field, QLabel* title, const QString& text);
inline void setFieldText(QLabel* field, const QString& text) { setValue(field, nullptr, text); }

// An update that failed unexpectedly goes to the log as "Fatal Error: ...".
void logFatal(const std::exception& e);
void logFatal(int code);

// The view controller, made and its window loaded on first use.
template <class Controller>
Controller* loadedController(std::unique_ptr<Controller>& controller)
{
    if (!controller) {
        controller = std::make_unique<Controller>();
        controller->window();
    }
    return controller.get();
}

}  // namespace infoplugins
