/*
 * Receives the modem's replies and passes them on to the command sequence. Arriving bytes go
 * either to action(), while a state controller has the port, or through exDataAvaible, which reads
 * until there is text, runs the filters and then calls Message_Handler. The filters work on shared
 * globals: they may rewrite EmpfString, and they turn Response into kSerialDataEmpty to make a
 * reply count as missing. bLock keeps a second dispatch from starting while one is still waiting
 * or handling.
 */
#include "cvl/statedserial.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace cvl {
namespace {

using namespace GlobalsAndUtils;
using text::contains;

bool isResponse(const QString& word)
{
    return text::same(Response, word);
}

void dropAsEmpty()
{
    Communication::EmpfString.clear();
    Response = Communication::kSerialDataEmpty;
}

// A no-service reply counts as missing until OPS_Count reaches OPS_Count_max, then as "LEER".
void noServiceRetry()
{
    ++OPS_Count;
    if (OPS_Count < OPS_Count_max) {
        dropAsEmpty();
    } else {
        Communication::EmpfString = QStringLiteral("LEER");
        Response = Communication::kSerialData;
    }
}

void filterA()
{
    QString& reply = Communication::EmpfString;
    if (contains(reply, QStringLiteral("+STC: "))) {
        // These notices are cut out before the test for the expected reply, so a reply made up of
        // nothing else counts as missing.
        reply = text::replaceAll(reply, QStringLiteral("+STC: 81"), QString());
        reply = text::replaceAll(reply, QStringLiteral("+STC: 25"), QString());
    }
    if (recvStrFilter)
        reply = recvStrFilter->filterGarbage(reply);
    if (contains(reply, Communication::AntwortString)) {
        if (contains(reply, QStringLiteral("+CSQ: 99,99"))) {
            noServiceRetry();
        } else if (contains(SendeString, QStringLiteral("+COPS?"))) {
            const bool limitedCountsAsNone =
                ModemTyp == 15 || ModemTyp == 20 || contains(Modem_Name, kArdenoModelWord);
            if (limitedCountsAsNone &&
                (contains(reply, QStringLiteral("limited service")) || contains(reply, QStringLiteral("no service")))) {
                noServiceRetry();
            } else {
                // Takes the one character after "OSBM: ". If the word is absent, inStr gives 0 and
                // the character at position 6 is taken instead.
                OSBM_KV = text::mid(reply, text::inStr(reply, QStringLiteral("OSBM: ")) + 6, 1);
                // The CR matters: "+COPS: 0" at the end of a line names no operator, while "+COPS:
                // 0,0,..." does and must pass.
                if (contains(reply, QStringLiteral("NO SERVICE")) || contains(reply, QStringLiteral("+COPS: 0") + CR))
                    noServiceRetry();
            }
        }
    } else if (corvilo::at::finalResult(reply, corvilo::at::FinalScan::Anywhere) != corvilo::at::Final::Error) {
        // A reply without the expected text is held back unless it is a final error, which the
        // command sequence has to see.
        dropAsEmpty();
    }
}

// Each operator query below the limit raises OPS_Count, even one that is answered well. At the
// limit replies pass unfiltered, so a modem that never registers cannot hold the sequence here.
void filterB()
{
    if (!contains(SendeString, QStringLiteral("+COPS?")) || OPS_Count >= OPS_Count_max)
        return;
    ++OPS_Count;
    const QString& reply = Communication::EmpfString;
    // text::contains ignores case, so this also matches "+COPS: 0,".
    if (!contains(reply, QStringLiteral("+Cops: 0,")) && !contains(reply, QStringLiteral("+Cops: 1,"))) {
        Communication::F_wait(20);
        dropAsEmpty();
    }
}

void filterC()
{
    QString& reply = Communication::EmpfString;
    if (contains(SendeString, QStringLiteral("+COPS?"))) {
        if (contains(reply, QStringLiteral("+CME"))) {
            reply.clear();
            OPS_Manually = true;
            MainWindow().CheckBoxOPS_Manually().setValue(1);
            // An empty Response is neither data nor a missing reply, so step functions that
            // compare it with those words keep their step.
            Response.clear();
        }
        if (ModemTyp == 14 && contains(reply, QStringLiteral("creg: 0,4"))) {
            Communication::F_wait(1);
            dropAsEmpty();
        }
    } else if (ModemTyp == 14 && contains(reply, QStringLiteral("CIND: 5,0"))) {
        Communication::F_wait(1);
        dropAsEmpty();
    }
}

bool isAircard875()
{
    const std::shared_ptr<klPhone>& phone = Devices().mPhone;
    return phone && phone->cvlDev->DeviceId == phone->cvlDev->Value("DEVICE_SIERRA_WIRELESS_AIRCARD_875");
}

}  // namespace

// Replaces the quoted parts of PIN commands for display: AT+CPIN="1234" becomes AT+CPIN="****".
// The text passed in stays unchanged.
QString maskPinCommands(const QString& text)
{
    static const QRegularExpression command(QStringLiteral("\\+CPIN=[^\r\n]*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    QString out = text;
    qsizetype from = 0;
    for (QRegularExpressionMatch m = command.match(out, from); m.hasMatch(); m = command.match(out, from)) {
        QString masked = m.captured();
        masked.replace(quoted, QStringLiteral("\"****\""));
        out.replace(m.capturedStart(), m.capturedLength(), masked);
        // Continues behind the masked text. Its length can differ from the original, so the old
        // end position would not fit, and starting from the beginning would match the same command
        // for ever.
        from = m.capturedStart() + masked.size();
    }
    return out;
}

// The order counts. Check_ERROR sets M_ERROR first, then tolerated errors become OK so that the
// filters accept them. Response is tested again before each of the filters A to C because an
// earlier one may already have dropped the reply; family 14 goes through both A and C.
void applyReplyFilters()
{
    EngineHooks& hooks = engineHooks();
    hooks.Check_ERROR();
    if (M_ERROR) {
        if (ModemTyp == 17) {
            if (contains(SendeString, QStringLiteral("UARTOnly")))
                Communication::EmpfString = AOK;
        } else if (ModemTyp == 29 && contains(SendeString, QStringLiteral("^SYSCFG"))) {
            Communication::EmpfString = AOK;
        }
    }
    static const int familiesA[] = {10, 13, 14, 15, 20};
    if (std::find(std::begin(familiesA), std::end(familiesA), ModemTyp) != std::end(familiesA) &&
        isResponse(Communication::kSerialData))
        filterA();
    if (isResponse(Communication::kSerialData) && (ModemTyp == 30 || isAircard875()))
        filterB();
    if ((ModemTyp == 14 || ModemTyp == 17) && isResponse(Communication::kSerialData))
        filterC();
    // The expected text was the command's own echo. From here OK is expected, and the reply counts
    // as missing so that the sequence goes on waiting.
    if (ModemTyp == 16 && contains(SendeString, Communication::AntwortString)) {
        Communication::AntwortString = AOK;
        dropAsEmpty();
    }
}

klStatedSerial::klStatedSerial()
{
    initStatedSerial();
}

klStatedSerial::~klStatedSerial() = default;

// Without a visible main window no timers are created and mControlerActive is not set here, which
// is why stopNow tests both pointers.
void klStatedSerial::initStatedSerial()
{
    if (!MainWindow().Visible())
        return;
    mControlerActive = true;
    mStopTimer = std::make_unique<klStopTimer>(this, 1);
    mActionTimer = std::make_unique<KlActionTimer>(this);
}

void klStatedSerial::stopNow()
{
    if (mActionTimer)
        mActionTimer->setMode(0);
    if (mStopTimer)
        mStopTimer->setMode(0);
    mControlerActive = false;
}

void klStatedSerial::DataAvailable()
{
    if (!bLock)
        exDataAvaible();
}

void klStatedSerial::exDataAvaible()
{
    if (App().quit_immediately < 0)
        return;
    bLock = true;
    // Clears bLock on every way out, the early return included.
    struct Unlock {
        bool& flag;
        ~Unlock() { flag = false; }
    } unlock {bLock};
    if (mControlerActive) {
        action();
        return;
    }
    Response = Communication::kSerialData;
    // The reply has begun, so the time-out must not fire during the waits below.
    Fenster1().Timer1.setMode(0);

    QString& reply = Communication::EmpfString;
    Communication::F_wait(2);
    reply = ReadAll();
    MainWindow().Blindlabel().setText(maskPinCommands(reply));

    EngineHooks& hooks = engineHooks();
    hooks.Check_ERROR();
    // Up to four reads, with waits of 2, 1, 1 and 2. A new read happens only while the reply is
    // empty, so it overwrites nothing, and a detected error ends the reading early.
    if (!M_ERROR && reply.isEmpty()) {
        Communication::F_wait(1);
        reply = ReadAll();
    }
    if (!M_ERROR) {
        hooks.Check_ERROR();
        if (!M_ERROR && reply.isEmpty()) {
            Communication::F_wait(1);
            reply = ReadAll();
        }
    }
    if (!M_ERROR) {
        hooks.Check_ERROR();
        if (!M_ERROR && reply.isEmpty()) {
            Communication::F_wait(2);
            reply = ReadAll();
            if (reply.isEmpty())
                Response = Communication::kSerialDataEmpty;
        }
    }

    applyReplyFilters();

    MainWindow().Blindlabel().setText(maskPinCommands(reply));
    // Still runs under bLock: bytes that arrive before it returns start no nested dispatch and
    // stay in the port's buffer.
    Communication::Message_Handler();
}

}  // namespace cvl
