/*
 * Measures the signal strength with AT commands and shows it as percentage, caption and bar. Two
 * command sequences share the helpers: Check_SignalQuality and Check_SignalQualityAgain each
 * derive a step from Response, where step 1 sends a query and step 2 evaluates the reply. Weak
 * values are measured again until the shared retry budget is spent. The state between calls lies
 * in globals, so Response and the step have to be set before Message_Handler is entered again.
 */
#include "cvl/signalstrength.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/devicefamilies.h"
#include "cvl/enginehooks.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

#include <cmath>

namespace cvl::Signalstrength {
namespace {

using namespace GlobalsAndUtils;

// A reference, so that assignments and decrements in both sequences change the one shared counter.
int& budget()
{
    return AnzahlWiederholungenSendequalitaet;
}

// A valid reading shown: percentage, class caption and bar.
void showReading(int v)
{
    Fenster6& window = MainWindow();
    const int percent = percentOf(v);
    SignalQuality = QString::number(percent) + u'%';
    window.StaticTextSendeQualitaet().setText(texte(captionTextNumber(percent)));
    window.ProgressBarSignalQuality().setValue(percent);
    window.ProgressBarSignalQuality().setVisible(true);
    window.ChasingArrows1(2).setVisible(false);
    OPS_Count = 0;
}

// No reading: text 122 where the bar was, the bar hidden, and a new budget. Gives the value the
// decision takes instead (3).
int showNoReading(int v, bool caption)
{
    Fenster6& window = MainWindow();
    window.ChasingArrows1(2).setVisible(false);
    if (caption) {
        Control& bar = window.ProgressBarSignalQuality();
        window.StaticTextSendeQualitaet().setLeft(bar.Left());
        window.StaticTextSendeQualitaet().setWidth(bar.Width());
        window.StaticTextSendeQualitaet().setText(texte(122));
    }
    window.ProgressBarSignalQuality().setVisible(false);
    // A positive budget lets the callers get past their check for a spent one and judge the
    // returned 3, which meets v + 1 >= 4 and ends the measuring.
    budget() = 2;
    if (ModemTyp == 15 && v == 99) {
        Communication::F_wait(5);
        budget() = 4;
    }
    return 3;
}

// Response is cleared first: if it still said kSerialData, the step function would count step 1 up
// to 2 and evaluate the old reply without sending.
void measureAgain()
{
    Response.clear();
    Communication::SetBefehlStep(1);
    Communication::Message_Handler();
}

void measure4()
{
    if (SchnittstellenGeraet == 5) {
        Communication::SetBefehl(0);
        return;
    }
    const std::shared_ptr<klPhone>& phone = Devices().mPhone;
    if (budget() == -1 && dynamic_cast<const PhoneHalvikTR310*>(phone.get())) {
        // Nothing to measure on this device any more: the phase ends.
        Communication::SetBefehl(0);
        return;
    }
    Timeout = ModemTyp == 10 ? 9000 : (ModemTyp == 20 || ModemTyp == 14) ? 15000 : 4000;
    if (CSQ) {
        SendeString = QStringLiteral("AT+") + (phone ? phone->getSignalATCommand() : QStringLiteral("CSQ")) + AT_CR;
        // On the first pass this sets 5; later passes get the current budget back, so the retries
        // are not refilled. While v stays below 3, the send and the evaluation each take one off:
        // 5, 4, 3, 2, 1, 0, which makes three queries.
        budget() = setOnceAnzahlWSQ(5);
    } else {
        // Without CSQ a bare AT is sent, which just checks that the modem answers; evaluate4 then
        // uses a fixed value.
        SendeString = QStringLiteral("AT") + AT_CR;
        budget() = setOnceAnzahlWSQ(2);
    }
    Communication::AntwortString = AOK;
    --budget();
    Communication::Send_ToModem();
}

void evaluate4()
{
    Fenster6& window = MainWindow();
    QString value;
    if (!CSQ) {
        window.ChasingArrows1(2).setVisible(false);
        window.StaticTextSendeQualitaet().setVisible(false);
        // 32 satisfies v + 1 >= 4 below, so a modem without CSQ is not measured again.
        value = QStringLiteral("32");
    } else {
        value = valueText(Communication::EmpfString, true, Devices().mPhone.get());
    }
    int v = valueOf(value);
    if (isReading(v))
        showReading(v);
    else
        v = showNoReading(v, CSQ);
    if (FirstRun == 1)
        window.ChasingArrows1(3).setVisible(true);
    window.Refresh();

    // This comes before the value is judged: once the budget is spent, the command ends and Status
    // stays as it is.
    if (budget() <= 0) {
        Communication::SetBefehl(0);
        return;
    }
    if (v + 1 >= 4) {
        budget() = 0;
        ++Status;
        // When this step brings Status to 5 and automatic initialisation is on, command 5 starts
        // at once at its step 1; otherwise the command just ends.
        if (Status == 5 && EinstellungModemAutomatischInitialisieren == 1) {
            window.Blindlabel().setText(QString());
            Response.clear();
            Communication::SetBefehl(5);
            Communication::SetBefehlStep(1);
            Communication::Message_Handler();
        } else {
            Communication::SetBefehl(0);
        }
    } else {
        --budget();
        measureAgain();
    }
}

void measure6()
{
    if (SchnittstellenGeraet == 5) {
        Communication::SetBefehl(0);
        return;
    }
    Timeout = ModemTyp == 10 ? 9000 : ModemTyp == 20 ? 15000 : 4000;
    if (CSQ) {
        SendeString = QStringLiteral("AT+CSQ") + AT_CR;
    } else {
        SendeString = QStringLiteral("AT") + AT_CR;
        budget() = 2;
    }
    Communication::AntwortString = AOK;
    // Stops at 0, unlike the decrement in measure4, so a budget already used up there does not
    // turn negative here.
    if (budget() > 0)
        --budget();
    Communication::Send_ToModem();
}

void evaluate6()
{
    Fenster6& window = MainWindow();
    const QString value = CSQ ? valueText(Communication::EmpfString, false, nullptr) : QStringLiteral("32");
    Control& bar = window.ProgressBarSignalQuality();
    Control& caption = window.StaticTextSendeQualitaet();
    // Puts the caption to the right of the bar: a bar at 20 with width 100 gives 130. Without a
    // reading, showNoReading moves it to the place of the hidden bar.
    caption.setLeft(bar.Left() + bar.Width() + 10);
    caption.setWidth(100);
    int v = valueOf(value);
    if (isReading(v)) {
        showReading(v);
        caption.setVisible(true);
    } else {
        v = showNoReading(v, true);
    }
    if (FirstRun == 1)
        window.ChasingArrows1(3).setVisible(true);
    window.Refresh();

    if (budget() <= 0 || v + 1 >= 4) {
        // Status moves on only when the command ends with budget left, not when the budget ran
        // out.
        if (budget() > 0) {
            budget() = 0;
            ++Status;
        }
        Communication::SetBefehl(0);
        return;
    }
    measureAgain();
}

}  // namespace

// Lets the next measurement set a new budget. While IsSetAnzahl stays true, setOnceAnzahlWSQ
// ignores its argument.
void resetModule()
{
    IsSetAnzahl = false;
    signalStrengthRetries = 0;
}

int setOnceAnzahlWSQ(int n)
{
    if (IsSetAnzahl)
        return budget();
    IsSetAnzahl = true;
    return n;
}

// Tries three readings of the reply in turn: the general parser, in phase 4 the phone's own
// indicator format, and last a cut by position. An empty result becomes 0 in valueOf.
QString valueText(const QString& reply, bool phase4, const klPhone* phone)
{
    // Some modems send no blank after the colon.
    if (const std::optional<QString> value = corvilo::at::signalText(reply))
        return *value;
    const auto* indicator = phase4 ? dynamic_cast<const PhoneHalvikCIND_Device*>(phone) : nullptr;
    if (indicator && text::contains(reply, indicator->getSignalATCommand()))
        return indicator->getSignalstrength(reply);
    // Positions count from 1. In "+ABC:17,99" the comma is at 8, so two characters from position 6
    // give "17". No comma gives 0 and ends in the empty result.
    const int comma = text::inStr(reply, QStringLiteral(","));
    if (comma <= 6)
        return {};
    return text::mid(reply, 6, comma - 6);
}

// Takes the leading ASCII digits, so "17,99" gives 17 and text that starts otherwise gives 0.
// Cutting at nine digits keeps the number within a 32-bit int.
int valueOf(const QString& value)
{
    int i = 0;
    while (i < value.size() && value.at(i).isDigit() && value.at(i).unicode() < 128)
        ++i;
    if (i == 0)
        return 0;
    bool ok = false;
    const int v = value.left(std::min(i, 9)).toInt(&ok);
    return ok ? v : 0;
}

// Maps 0 to 31 onto 3 to 100 percent: 15 gives 16 * 100 / 32 = 50.
int percentOf(int v)
{
    return static_cast<int>(std::lround((v + 1) * 100.0 / 32.0));
}

// In terms of the measured value, 8 (28 percent) still gets 431, 9 (31 percent) gets 432, and 19
// (63 percent) is the first with 433.
int captionTextNumber(int percent)
{
    if (percent < 30)
        return 431;
    if (percent < 60)
        return 432;
    return 433;
}

void Check_SignalQuality()
{
    int step = Communication::GetBefehlStep();
    if (text::same(Response, Communication::kSerialData)) {
        if (text::contains(Communication::EmpfString, Communication::AntwortString)) {
            ++step;
        } else {
            // An unexpected reply goes back to step 1, so the query is sent again.
            step = 1;
            ErrorCode = QStringLiteral("4,1");
        }
        Communication::SetBefehlStep(step);
    } else if (text::same(Response, Communication::kSerialDataEmpty) || text::same(Response, Communication::kTimeout)) {
        // With CSQ on, the first three empty replies or time-outs keep the step, which repeats the
        // query at step 1; the fourth moves on to the evaluation. Without CSQ the first one does.
        if (signalStrengthRetries >= 3 || !CSQ)
            ++step;
        ++signalStrengthRetries;
        Communication::SetBefehlStep(step);
    }
    switch (step) {
    case 0:
        App().hooks().showMessage(texte(65) + ErrorCode);
        break;
    case 1:
        measure4();
        break;
    case 2:
        evaluate4();
        break;
    default:
        break;
    }
}

void Check_SignalQualityAgain()
{
    // Runs only while the caption still shows text 122, the sign that the earlier measurement gave
    // no reading.
    if (!text::same(MainWindow().StaticTextSendeQualitaet().Text(), texte(122))) {
        Communication::SetBefehl(0);
        return;
    }
    int step = Communication::GetBefehlStep();
    if (step == 0) {
        step = 1;
    } else if (text::same(Response, Communication::kSerialData)) {
        if (text::contains(Communication::EmpfString, Communication::AntwortString)) {
            ++step;
        } else {
            // The negated step marks the failure: an unexpected reply at step 1 gives -1 and the
            // error code "6,-1", and the default branch below ends the command.
            step = -step;
            ErrorCode = QStringLiteral("6,") + QString::number(step);
        }
    } else if (text::same(Response, Communication::kSerialDataEmpty)) {
        if (!CSQ)
            ++step;
    }
    Communication::SetBefehlStep(step);
    switch (step) {
    case 1:
        measure6();
        break;
    case 2:
        evaluate6();
        break;
    default:
        // A failed step: nothing more is measured.
        if (step < 0)
            Communication::SetBefehl(0);
        break;
    }
}

}  // namespace cvl::Signalstrength
