#include "cvl/configurator.h"

#include "standins/neighbours.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <new>
#include <regex>
#include <stdexcept>
#include <typeinfo>

namespace cvl {
namespace {

// The shut-down window: its text on opening, a 2 s wait on closing.
class ProgramEndWindow : public QWidget {
public:
    ProgramEndWindow()
    {
        setObjectName(QStringLiteral("WinProgramEnd"));
        setWindowTitle(QStringLiteral("Untitled"));
        resize(376, 68);
        setMinimumSize(64, 64);
        setMaximumSize(32000, 32000);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
        setPalette(p);
        auto* text = new QLabel(QStringLiteral("Shutdown"), this);
        text->setObjectName(QStringLiteral("StaticText1"));
        text->setGeometry(64, 14, 292, 35);
        QFont font = text->font();
        font.setPointSize(14);
        text->setFont(font);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QPalette tp = text->palette();
        tp.setColor(QPalette::WindowText, Qt::black);
        text->setPalette(tp);
        auto* arrows = new QProgressBar(this);
        arrows->setObjectName(QStringLiteral("ChasingArrows1"));
        arrows->setGeometry(20, 14, 36, 35);
        arrows->setRange(0, 0);
        arrows->setTextVisible(false);
        text->setText(GlobalsAndUtils::texte(35));
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        Communication::F_wait(2);
        event->accept();
    }
};

QPointer<ProgramEndWindow>& programEndSlot()
{
    static QPointer<ProgramEndWindow> window;
    return window;
}

}  // namespace

QWidget& WinProgramEnd()
{
    auto& window = programEndSlot();
    if (!window)
        window = new ProgramEndWindow;
    return *window;
}

bool winProgramEndExists()
{
    return !programEndSlot().isNull();
}

void GlobalsAndUtils::F_Quit()
{
    QWidget& window = WinProgramEnd();
    window.show();
    window.close();
    delete &window;
    App().hooks().quit(0);
}

namespace ConfiguratorApp {

void Event_Close()
{
    try {
        AppObject& app = App();
        if (app.quit_immediately == -100)
            return;
        if (app.Preferences)
            app.Preferences->write();
        if (state().ConnectionInfos)
            state().ConnectionInfos->writeConnectioninfostorage();
    } catch (const std::exception& e) {
        ModulUtils::debugmsg(QString::fromUtf8(e.what()));
    } catch (const QuitException&) {
        // Already quitting.
    }
}

QString errorTypeWord(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const IllegalCastException&) {
        return QStringLiteral("illegalCastException");
    } catch (const std::bad_cast&) {
        return QStringLiteral("illegalCastException");
    } catch (const KeyNotFoundException&) {
        return QStringLiteral("keyNotFoundException");
    } catch (const NilObjectException&) {
        return QStringLiteral("nilObjectException");
    } catch (const OutOfBoundsException&) {
        return QStringLiteral("outofBoundsException");
    } catch (const std::out_of_range&) {
        return QStringLiteral("outofBoundsException");
    } catch (const OutOfMemoryException&) {
        return QStringLiteral("outOfMemoryException");
    } catch (const std::bad_alloc&) {
        return QStringLiteral("outOfMemoryException");
    } catch (const RegExException&) {
        return QStringLiteral("regexException");
    } catch (const std::regex_error&) {
        return QStringLiteral("regexException");
    } catch (const ShellNotAvailableException&) {
        return QStringLiteral("shellnotAvailableException");
    } catch (const ShellNotRunningException&) {
        return QStringLiteral("shellNotRunningException");
    } catch (const StackOverflowException&) {
        return QStringLiteral("stackOverflowException");
    } catch (const TypeMismatchException&) {
        return QStringLiteral("typemismatchException");
    } catch (const UnsupportedFormatException&) {
        return QStringLiteral("unsupportedFormatException");
    } catch (...) {
        return QStringLiteral("Unexpected Type of Exception");
    }
}

QString unhandledErrorMessage(std::exception_ptr error)
{
    int number = 0;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeException& e) {
        number = e.ErrorNumber;
        text = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("This is an emergency shutdown. Please contact our help desk! Errortype: ") + errorTypeWord(error) +
           QStringLiteral(" Errnr:") + QString::number(number) + text;
}

bool Event_UnhandledException(std::exception_ptr error)
{
    AppObject& app = App();
    app.hooks().showMessage(unhandledErrorMessage(error));
    app.hooks().quit(1);
    return false;
}

}  // namespace ConfiguratorApp
}  // namespace cvl
