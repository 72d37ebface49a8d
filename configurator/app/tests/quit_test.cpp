// The quit and the handler of unhandled errors: the quit passes every catch-all and ends the
// event loop with its code; other errors show their word and number and quit with 0.
#include "app_fixture.h"

#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <new>
#include <regex>

namespace cvl::testing {
namespace {

// Phase 1 quits with a code; what would run after the quit is recorded.
class QuittingPhase : public EngineHooks {
public:
    // Reached through Message_Handler() when phase 1 is due. quit() throws, so the line after it
    // runs only if the quit wrongly returns, and the flag records exactly that.
    void Init_Modem() override
    {
        App().hooks().quit(code);
        ranAfterQuit = true;
    }
    int code = 0;
    bool ranAfterQuit = false;
};

using QuitTest = AppTest;

// The quit has to travel out of Init_Modem(), through Message_Handler() and out of the timer's
// handler before it becomes the return value of exec(). Each flag watches one place where it could
// be swallowed on the way.
TEST_F(QuitTest, AQuitInsideAPhaseHandlerEndsTheLoopWithItsCodeAndNothingRunsAfterIt)
{
    auto hooks = std::make_unique<QuittingPhase>();
    // The engine takes ownership in the move below, so this plain pointer is the only way left to
    // set the code and read the flag. It is valid only while the engine keeps these hooks.
    QuittingPhase* phase = hooks.get();
    phase->code = 7;
    Engine().hooks = std::move(hooks);

    bool laterHandlerRan = false;
    bool afterDispatch = false;
    QTimer::singleShot(0, &application(), [&] {
        // Phase and step are both set, so that the dispatcher picks the handler of phase 1 at once
        // without a modem.
        Communication::SetBefehl(1);
        Communication::SetBefehlStep(1);
        Communication::Message_Handler();  // the dispatcher's catch-all must let the quit through
        afterDispatch = true;
    });
    // Queued right behind the quitting handler, so it would be next in turn if the loop handled
    // even one more event after the quit.
    QTimer::singleShot(0, &application(), [&] { laterHandlerRan = true; });
    QTimer::singleShot(20000, &testScope, [] { QCoreApplication::exit(99); });

    EXPECT_EQ(application().exec(), 7);
    application().finishRun();
    EXPECT_FALSE(phase->ranAfterQuit);
    EXPECT_FALSE(afterDispatch);
    EXPECT_FALSE(laterHandlerRan);
}

// QuitException must not derive from std::exception. Otherwise any ordinary error handler between
// the quit and the event loop would swallow it and the program would run on. The code, here a
// negative one, arrives unchanged.
TEST_F(QuitTest, TheDefaultQuitThrowsAQuitThatNoStdHandlerCatches)
{
    bool caughtAsStd = false;
    try {
        // The inner try stands for such an ordinary handler; the outer one receives what passes
        // it.
        try {
            App().hooks().quit(-3);
        } catch (const std::exception&) {
            caughtAsStd = true;
        }
    } catch (const QuitException& q) {
        EXPECT_EQ(q.code, -3);
    }
    EXPECT_FALSE(caughtAsStd);
}

// The message is built as word, "Errnr:", number and error text, with nothing between the last
// two: number 3 with the text "no stream" gives "Errnr:3no stream". Errors without a number show
// 0.
TEST_F(QuitTest, EveryErrorClassHasItsWordAndNumber)
{
    struct Row {
        std::exception_ptr error;
        const char* expected;
    };
    // The standard classes share the word of their counterparts: std::out_of_range reads like
    // OutOfBoundsException and std::bad_alloc like OutOfMemoryException. DBException has no word
    // of its own but keeps its number, 26. A thrown int has neither number nor text, so the
    // message ends after the 0.
    const Row rows[] = {
        {std::make_exception_ptr(IllegalCastException("c")), "Errortype: illegalCastException Errnr:0c"},
        {std::make_exception_ptr(KeyNotFoundException("x")), "Errortype: keyNotFoundException Errnr:0x"},
        {std::make_exception_ptr(NilObjectException("no stream", 3)), "Errortype: nilObjectException Errnr:3no stream"},
        {std::make_exception_ptr(OutOfBoundsException("i")), "Errortype: outofBoundsException Errnr:0i"},
        {std::make_exception_ptr(std::out_of_range("r")), "Errortype: outofBoundsException Errnr:0r"},
        {std::make_exception_ptr(OutOfMemoryException("m")), "Errortype: outOfMemoryException Errnr:0m"},
        {std::make_exception_ptr(std::bad_alloc()), "Errortype: outOfMemoryException Errnr:0std::bad_alloc"},
        {std::make_exception_ptr(RegExException("(")), "Errortype: regexException Errnr:0("},
        {std::make_exception_ptr(ShellNotAvailableException("s")), "Errortype: shellnotAvailableException Errnr:0s"},
        {std::make_exception_ptr(ShellNotRunningException("s")), "Errortype: shellNotRunningException Errnr:0s"},
        {std::make_exception_ptr(StackOverflowException("s")), "Errortype: stackOverflowException Errnr:0s"},
        {std::make_exception_ptr(TypeMismatchException("t")), "Errortype: typemismatchException Errnr:0t"},
        {std::make_exception_ptr(UnsupportedFormatException("u", 12)), "Errortype: unsupportedFormatException Errnr:12u"},
        {std::make_exception_ptr(DBException(QStringLiteral("file is not a database"), 26)),
         "Errortype: Unexpected Type of Exception Errnr:26file is not a database"},
        {std::make_exception_ptr(std::runtime_error("plain")), "Errortype: Unexpected Type of Exception Errnr:0plain"},
        {std::make_exception_ptr(42), "Errortype: Unexpected Type of Exception Errnr:0"},
    };
    const QString prefix = QStringLiteral("This is an emergency shutdown. Please contact our help desk! ");
    for (const Row& row : rows)
        EXPECT_EQ(ConfiguratorApp::unhandledErrorMessage(row.error), prefix + QString::fromUtf8(row.expected));
}

// Qt's event loop does not support exceptions that leave a handler, so application() has to deal
// with them. Unlike a quit, an error is first reported, then the run ends with 1, and handlers
// still queued are dropped in the same way.
TEST_F(QuitTest, AnErrorLeavingAHandlerShowsOneMessageAndQuitsWithOne)
{
    bool laterHandlerRan = false;
    QTimer::singleShot(0, &application(), [] { throw KeyNotFoundException("x"); });
    QTimer::singleShot(0, &application(), [&] { laterHandlerRan = true; });
    QTimer::singleShot(20000, &testScope, [] { QCoreApplication::exit(99); });

    EXPECT_EQ(application().exec(), 1);
    application().finishRun();
    EXPECT_FALSE(laterHandlerRan);
    // The whole log is compared, so a second message would fail here. The log ends each message
    // with an empty line.
    EXPECT_EQ(messages(), QStringLiteral("This is an emergency shutdown. Please contact our help desk! Errortype: "
                                         "keyNotFoundException Errnr:0x\n\n"));
}

TEST_F(QuitTest, FQuitShowsText35ForTwoSecondsThenQuitsWithZero)
{
    GlobalsAndUtils::setFolders();
    App().mResourceManager = std::make_unique<klResourceManager>();
    App().setlanguage(2);
    // Shortens the engine's waits to half: the two seconds of F_Quit() become one.
    EngineClock::setTimeScale(0.5);

    QWidget& window = WinProgramEnd();
    window.show();
    auto* text = window.findChild<QLabel*>(QStringLiteral("StaticText1"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), GlobalsAndUtils::texte(35));
    EXPECT_EQ(window.size(), QSize(376, 68));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Untitled"));
    screenshot(window, QStringLiteral("WinProgramEnd"));

    const auto timedQuit = [] {
        QElapsedTimer t;
        t.start();
        // No valid outcome is -1, so an F_Quit() that returns without throwing is noticed.
        int code = -1;
        try {
            GlobalsAndUtils::F_Quit();
        } catch (const QuitException& q) {
            code = q.code;
        }
        EXPECT_EQ(code, 0);
        // Asks whether the window exists without going through WinProgramEnd(), whose call could
        // itself bring the window into being.
        EXPECT_FALSE(winProgramEndExists());
        return t.elapsed();
    };
    // The first call finds the window already open, the second finds none, so F_Quit() has to cope
    // with both. `window` and `text` must not be used from here on, because the window is gone
    // afterwards.
    EXPECT_GE(timedQuit(), 1000);  // 2 s at half speed
    // The accelerator shortens the wait further. The upper bound of 950 ms lies below the 1000 ms
    // of the normal wait, so the two cases can't be mistaken for each other.
    GlobalDBProperties::acceleratorEnabled = true;
    const qint64 accelerated = timedQuit();
    EXPECT_GE(accelerated, 500);
    EXPECT_LT(accelerated, 950);
}

}  // namespace
}  // namespace cvl::testing

namespace cvl::testing {
namespace {

using ModalTest = AppTest;

// Two event loops are nested here: exec() and the one inside ShowModal(). The quit must end both,
// and the code after ShowModal() must not run, or a phase would go on with an answer nobody gave.
TEST_F(ModalTest, AQuitInsideAModalDialogEndsTheRunAndTheDialogsCallerDoesNotGoOn)
{
    bool callerWentOn = false;
    QTimer::singleShot(0, &application(), [&] {
        // Queued before ShowModal(), because that call blocks and nothing after it could trigger
        // the quit.
        QTimer::singleShot(0, &application(), [] { App().hooks().quit(5); });
        Engine().pinDialog->ShowModal();
        callerWentOn = true;
    });
    QTimer::singleShot(20000, &testScope, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(application().exec(), 5);
    application().finishRun();
    EXPECT_FALSE(callerWentOn);
}

TEST_F(ModalTest, PinDialogOkHandsTheTypedTextToTheSequencer)
{
    Engine().pinDialog->setEditField1LimitText(8);
    QTimer::singleShot(0, &application(), [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // Nine characters against a limit of eight: the field cuts the text to "12345678", and
        // that shortened entry is what OK hands on.
        dialog->findChild<QLineEdit*>(QStringLiteral("EditField1"))->setText(QStringLiteral("123456789"));
        dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    });
    Engine().pinDialog->ShowModal();
    EXPECT_EQ(GlobalsAndUtils::Response, Communication::kEingabeOK);
    EXPECT_EQ(GlobalsAndUtils::PIN_Store, QStringLiteral("12345678"));
    EXPECT_EQ(Communication::EmpfString, QStringLiteral("12345678"));

    // The close box answers nothing: the caller's empty response stays, the entry too.
    GlobalsAndUtils::Response.clear();
    QTimer::singleShot(0, &application(), [] { QApplication::activeModalWidget()->close(); });
    Engine().pinDialog->ShowModal();
    // Response was emptied before this second round, because closing writes nothing: the earlier
    // kEingabeOK would still stand and look like a new OK.
    EXPECT_EQ(GlobalsAndUtils::Response, QString());
    EXPECT_EQ(Communication::EmpfString, QStringLiteral("12345678"));
}

// The same button has two outcomes. While a phase is set, closing only hides the window, clears
// the phase and leaves the status -100; with no phase running it throws the quit directly.
TEST_F(ModalTest, TheCloseButtonStopsARunningPhaseOrQuits)
{
    Communication::SetBefehl(5);
    bool closed = true;
    mainWindow6().widget()->show();
    // An exception here would mean that the close quits on the spot instead of leaving the end of
    // the run to the sequencer.
    ASSERT_NO_THROW(closed = mainWindow6().widget()->close());
    EXPECT_TRUE(closed) << "the close is never cancelled";
    EXPECT_FALSE(mainWindow6().Visible());
    EXPECT_EQ(App().quit_immediately, -100);  // the sequencer ends the run at its next dispatch
    EXPECT_EQ(Communication::GetBefehl(), 0);

    // With the status back at 0 and the phase already cleared above, the program counts as idle,
    // so the next close request takes the direct way.
    App().quit_immediately = 0;
    int code = -1;
    try {
        mainWindow6().Event_CancelClose();
    } catch (const QuitException& quit) {
        code = quit.code;
    }
    EXPECT_EQ(code, 0);
}

TEST_F(ModalTest, TheCloseButtonDuringAPhaseEndsTheRunWithoutWaitingForAReply)
{
    // A phase waits for a reply that never comes (no port, no reply time-out running).
    Communication::SetBefehl(5);
    mainWindow6().widget()->show();
    QTimer::singleShot(0, &application(), [] { mainWindow6().widget()->close(); });
    QTimer::singleShot(20000, &testScope, [] { QCoreApplication::exit(99); });
    // The exit code is 0 although the status is -100: the status decides about saving, not about
    // what the process returns.
    EXPECT_EQ(application().exec(), 0);
    application().finishRun();
}

// A failure noted in runFailed wins over the code passed to quit(), so an orderly quit(0) still
// reports 1 to the caller of the program.
TEST_F(ModalTest, ARunThatFailedQuitsWithOne)
{
    QTimer::singleShot(0, &application(), [] {
        App().runFailed = true;
        App().hooks().quit(0);
    });
    QTimer::singleShot(20000, &testScope, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(application().exec(), 1);
    application().finishRun();
}

}  // namespace
}  // namespace cvl::testing
