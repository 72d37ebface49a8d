#include "QXCVLApplication.h"

#include "windows/QXDockIconManager.h"

#include "QXCVLManager.h"
#include "core/QXCVLException.h"

#include "QXControls/QXDrawing.h"

#include <QDebug>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <exception>

namespace cvl {

namespace {

// The style the user would get, but for the tool-bar extension arrows, which every menu bar asks
// for when it is made: Qt's own pictures of them read by their suffix, as the program's own
// images are. The common style hands their file names to QIcon, whose reader has every
// image-format plug-in loaded to ask about a PNG.
class ApplicationStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
            const bool rtl = (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
            const QIcon icon = extensionArrow(which == SP_ToolBarHorizontalExtensionButton, rtl);
            if (!icon.isNull())
                return icon;
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }

private:
    static QIcon extensionArrow(bool horizontal, bool rtl)
    {
        const QString base = QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-")
                             + (horizontal ? (rtl ? QStringLiteral("h-rtl-") : QStringLiteral("h-")) : QStringLiteral("v-"));
        static constexpr int kHorizontalSizes[] = {8, 16, 32};
        static constexpr int kVerticalSizes[] = {5, 10, 20};
        QIcon icon;
        for (int size : horizontal ? kHorizontalSizes : kVerticalSizes) {
            const QImage image = qxcontrols::imageFromFile(base + QString::number(size) + QStringLiteral(".png"));
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }
};

}  // namespace

QXCVLApplication::QXCVLApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    // A new instance of the style chosen so far (platform, -style, QT_STYLE_OVERRIDE).
    if (QStyle* chosen = QStyleFactory::create(style()->name()))
        setStyle(new ApplicationStyle(chosen));
    setWindowIcon(QXDockIconManager::productIcon());
}

QXCVLApplication* QXCVLApplication::instance() { return qobject_cast<QXCVLApplication*>(QCoreApplication::instance()); }

bool QXCVLApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const QXNamedException& e) {
        qWarning().noquote() << "Operation ended by" << QString::fromStdString(e.name()) << ":"
                             << QString::fromStdString(e.text());
    } catch (const std::exception& e) {
        qWarning().noquote() << "Operation ended by an error:" << e.what();
    } catch (...) {
        qWarning("Operation ended by an unknown error");
    }
    return false;
}

void QXCVLApplication::terminate()
{
    if (m_pending)
        return;  // the answer to the last request is still to come
    const TerminateReply reply = m_shouldTerminate ? m_shouldTerminate() : TerminateReply::Now;
    switch (reply) {
    case TerminateReply::Now:
        m_pending = false;
        quit();
        break;
    case TerminateReply::Later:
        m_pending = true;
        break;
    case TerminateReply::Cancel:
        m_pending = false;
        break;
    }
}

void QXCVLApplication::replyToApplicationShouldTerminate(bool quit)
{
    m_pending = false;
    if (quit)
        QApplication::quit();
}

}  // namespace cvl
