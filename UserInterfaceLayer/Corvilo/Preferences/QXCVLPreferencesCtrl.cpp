/*
 * Builds the preferences dialog in code and keeps its controls consistent with each other, while
 * the manager loads, checks and stores the values. The constructor makes the button row and four
 * panes, which start without a parent and outside the window. Activating the window makes the
 * manager fill the controls, and typing in a watched field sends the text to it for validation.
 * Toggle signals run the select methods, which enable or disable dependent fields and switch rival
 * radio buttons off. OK hands the dialog to the manager before closing, and closing by any button
 * goes through done().
 */
#include "QXCVLPreferencesCtrl.h"

#include "QXCVLPreferencesManager.h"
#include "core/QXCVLStrings.h"

#include "QXNetWorker/QXCVLRepository.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace cvl {
namespace {

// The constructor is picked at compile time. Types that take a text and a parent, such as check
// boxes and line edits, get both; QComboBox and QSlider take only the parent, and a text passed
// for them would be dropped. The parent owns the result.
template <typename T>
T* named(QWidget* parent, const char* name, const QString& text = QString())
{
    T* w = nullptr;
    if constexpr (std::is_constructible_v<T, QString, QWidget*>)
        w = new T(text, parent);
    else
        w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The pane has no parent, so it stays hidden and belongs to nobody until it is placed; the
// destructor relies on this. The width equals the one the constructor gives the window.
QWidget* pane(const char* name, int height)
{
    auto* w = new QWidget;
    w->setObjectName(QLatin1String(name));
    w->setFixedSize(480, height);
    return w;
}

// The choices are only suggestions, as other numbers can be typed. Being editable also gives the
// combo box the inner line edit that fieldEdit() needs, and NoInsert keeps typed numbers out of
// the list.
QComboBox* numberCombo(QWidget* parent, const char* name, std::initializer_list<int> choices)
{
    auto* c = named<QComboBox>(parent, name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    for (int n : choices)
        c->addItem(QString::number(n));
    return c;
}

// The stretch at the end keeps the controls together on the left. The layout has no owner until
// the caller passes it to addLayout().
QHBoxLayout* row(QWidget* a, QWidget* b, QWidget* c = nullptr)
{
    auto* l = new QHBoxLayout;
    l->addWidget(a);
    l->addWidget(b);
    if (c)
        l->addWidget(c);
    l->addStretch();
    return l;
}

// A radio button's action runs when it is turned on: by a click, a key or an assistive
// technology's toggle (which does not click).
template <typename F>
void whenTurnedOn(QRadioButton* button, F action)
{
    // toggled also comes when code calls setChecked(), so turning a button on while loading values
    // runs its action too. Turning it off runs nothing, which lets one action switch the other
    // buttons off without starting theirs.
    QObject::connect(button, &QRadioButton::toggled, button, [action](bool on) {
        if (on)
            action();
    });
}

}  // namespace

// The manager is kept by reference and used on activation, typing and closing, so it must outlive
// the dialog.
QXCVLPreferencesCtrl::QXCVLPreferencesCtrl(QXCVLPreferencesManager& manager, QWidget* parent)
    : QDialog(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("CVLPreferencesWindow"));
    setWindowTitle(L("Preferences"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 8);
    // The layout then imposes no minimum or fixed size on the window, which can be resized to suit
    // the pane in it.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    prefsTabView = new QWidget(this);
    prefsTabView->setObjectName(QStringLiteral("prefsTabView"));
    m_layout->addWidget(prefsTabView, 0, Qt::AlignLeft | Qt::AlignTop);
    m_layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    resetButton = named<QPushButton>(this, "resetButton", L("Restore Defaults"));
    cancelButton = named<QPushButton>(this, "cancelButton", L("Cancel"));
    okButton = named<QPushButton>(this, "okButton", L("OK"));
    // Enter in a line edit presses the default button, so it saves and closes.
    okButton->setDefault(true);
    buttons->addWidget(resetButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    m_layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, [this] { prefsOK(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { prefsCancel(); });
    connect(resetButton, &QPushButton::clicked, this, [this] { resetDefaultPrefs(); });

    buildPanes();
    resize(480, 420);
}

// A pane that has been given a parent is deleted with that parent, so only those without one are
// deleted here. A pane must not be deleted elsewhere while its member still points to it, because
// parent() is read from each.
QXCVLPreferencesCtrl::~QXCVLPreferencesCtrl()
{
    // The panes not shown have no parent.
    for (QWidget* p : {generalView, advancedView, statisticView, updateView})
        if (p && !p->parent())
            delete p;
}

// Builds each pane in a block of its own and connects signals after its controls exist, since the
// slots reach other controls through the members.
void QXCVLPreferencesCtrl::buildPanes()
{
    generalView = pane("generalView", 250);
    {
        auto* l = new QVBoxLayout(generalView);
        // The text is looked up once, during construction, and the label is not refreshed later.
        auto* question = new QLabel(applicationStartWhenQuestion(), generalView);
        question->setObjectName(QStringLiteral("applicationStartWhenQuestion"));
        l->addWidget(question);
        whenPCCardInserted = named<QCheckBox>(generalView, "whenPCCardInserted", L("the device is plugged in"));
        whenPCCardInAndSystemAwake = named<QCheckBox>(generalView, "whenPCCardInAndSystemAwake",
                                                      L("the computer wakes with the device plugged in"));
        showMainWinWhenAppStarts = named<QCheckBox>(generalView, "showMainWinWhenAppStarts",
                                                    L("Show the main window at start-up"));
        warnWhenClosingMainWin = named<QCheckBox>(generalView, "warnWhenClosingMainWin",
                                                  L("Warn when closing the window while connected"));
        warnWhenConnAndRoaming = named<QCheckBox>(generalView, "warnWhenConnAndRoaming",
                                                  L("Warn when connecting while roaming"));
        connectAutomaticaly = named<QCheckBox>(generalView, "connectAutomaticaly", L("Connect automatically"));
        showCVLStatusInMenuBar = named<QCheckBox>(generalView, "showCVLStatusInMenuBar",
                                                  L("Show the status in the panel"));
        checkmarkOpenWebPage = named<QCheckBox>(generalView, "checkmarkOpenWebPage",
                                                L("Open this page once connected:"));
        textOpenWebPage = named<QLineEdit>(generalView, "textOpenWebPage");
        for (QWidget* w : std::initializer_list<QWidget*>{whenPCCardInserted, whenPCCardInAndSystemAwake,
                                                          showMainWinWhenAppStarts, warnWhenClosingMainWin,
                                                          warnWhenConnAndRoaming, connectAutomaticaly,
                                                          showCVLStatusInMenuBar, checkmarkOpenWebPage,
                                                          textOpenWebPage})
            l->addWidget(w);
        l->addStretch();
        connect(checkmarkOpenWebPage, &QCheckBox::toggled, this, [this] { onCheckmarkOpenWebPage(); });
        connect(textOpenWebPage, &QLineEdit::editingFinished, this, [this] { onTextOpenWebPage(); });
    }

    advancedView = pane("advancedView", 330);
    {
        auto* l = new QVBoxLayout(advancedView);
        flagOnIdleAfter = named<QCheckBox>(advancedView, "flagOnIdleAfter", L("Disconnect when idle for"));
        idleTime = numberCombo(advancedView, "idleTime", {1, 5, 10, 15, 30, 60});
        flagDropConnAfter = named<QCheckBox>(advancedView, "flagDropConnAfter", L("Disconnect after"));
        limitTimeField = numberCombo(advancedView, "limitTime", {15, 30, 60, 120, 240});
        flagBytesLimit = named<QCheckBox>(advancedView, "flagBytesLimit", L("Disconnect after transferring"));
        limitBytesField = named<QLineEdit>(advancedView, "limitBytes");
        promptToMaintainConn = named<QCheckBox>(advancedView, "promptToMaintainConn",
                                                L("Ask whether to stay connected every"));
        promptTime = numberCombo(advancedView, "promptTime", {5, 10, 15, 30});
        l->addLayout(row(flagOnIdleAfter, idleTime, new QLabel(L("minutes"), advancedView)));
        l->addLayout(row(flagDropConnAfter, limitTimeField, new QLabel(L("minutes"), advancedView)));
        l->addLayout(row(flagBytesLimit, limitBytesField, new QLabel(L("MB"), advancedView)));
        l->addLayout(row(promptToMaintainConn, promptTime, new QLabel(L("minutes"), advancedView)));
        showCVLWindowOnTop = named<QCheckBox>(advancedView, "showCVLWindowOnTop", L("Keep the main window on top"));
        makeCVLWindowTransparent = named<QCheckBox>(advancedView, "makeCVLWindowTransparent",
                                                    L("Make the main window transparent when inactive"));
        alphaSlider = named<QSlider>(advancedView, "alphaSlider");
        // A QSlider made with only a parent is vertical.
        alphaSlider->setOrientation(Qt::Horizontal);
        // The value is the alpha times 100, so the lowest setting, 10, means 0.1 and the window
        // cannot be made fully invisible from here.
        alphaSlider->setRange(10, 100);
        inactiveTimeoutSecs = named<QLineEdit>(advancedView, "inactiveTimeoutSecs");
        l->addWidget(showCVLWindowOnTop);
        l->addWidget(makeCVLWindowTransparent);
        l->addLayout(row(new QLabel(L("Transparency"), advancedView), alphaSlider));
        l->addLayout(row(new QLabel(L("after"), advancedView), inactiveTimeoutSecs,
                         new QLabel(L("seconds"), advancedView)));
        l->addStretch();
        // A limit's field follows its box however the box changes: a click, a key or an
        // assistive technology's toggle (which does not click).
        connect(flagOnIdleAfter, &QCheckBox::toggled, this, [this] { onIdleAfter(); });
        connect(flagDropConnAfter, &QCheckBox::toggled, this, [this] { limitTime(); });
        connect(flagBytesLimit, &QCheckBox::toggled, this, [this] { limitBytes(); });
        connect(promptToMaintainConn, &QCheckBox::toggled, this, [this] { promptConnection(); });
        // This action takes the box it should read, unlike the other toggle actions, so the box is
        // passed along.
        connect(showCVLWindowOnTop, &QCheckBox::toggled, this, [this] { showCVLWindowOnTopSelect(showCVLWindowOnTop); });
        connect(makeCVLWindowTransparent, &QCheckBox::toggled, this, [this] { makeCVLWinTransparentSelect(); });
        // The tag goes on the field itself, for a combo box not on its inner line edit, and it
        // tells the fields apart in validation.
        watchNumericField(idleTime, kIdleTimeTag);
        watchNumericField(limitTimeField, kTimeLimitTag);
        watchNumericField(limitBytesField, kBytesLimitTag);
        watchNumericField(promptTime, kPromptTimeTag);
        watchNumericField(inactiveTimeoutSecs, kInactiveTimeoutTag);
    }

    statisticView = pane("statisticView", 200);
    {
        auto* l = new QVBoxLayout(statisticView);
        noPeriod = named<QRadioButton>(statisticView, "noPeriod", L("No period"));
        autoResetOn = named<QRadioButton>(statisticView, "autoResetOn", L("Reset every month on day"));
        otherPeriod = named<QRadioButton>(statisticView, "otherPeriod", L("Period of"));
        dayOfMonth = numberCombo(statisticView, "dayOfMonth", {1, 5, 10, 15, 20, 25, 28});
        numberOfDays = numberCombo(statisticView, "numberOfDays", {1, 7, 14, 30});
        atomOfPeriod = named<QComboBox>(statisticView, "atomOfPeriod");
        // The labels are translated, so only the index stays the same in each language: 0 for
        // days, 1 for weeks, 2 for months.
        atomOfPeriod->addItems({L("days"), L("weeks"), L("months")});
        resetDate = named<QLineEdit>(statisticView, "resetDate");
        l->addWidget(noPeriod);
        l->addLayout(row(autoResetOn, dayOfMonth));
        l->addLayout(row(otherPeriod, numberOfDays, atomOfPeriod));
        l->addLayout(row(new QLabel(L("starting on"), statisticView), resetDate));
        l->addStretch();
        // Radio buttons with the same parent exclude each other by default, and Qt then refuses to
        // uncheck the one that is on. The setChecked(false) calls in the select methods would have
        // no effect on it.
        for (QRadioButton* r : {noPeriod, autoResetOn, otherPeriod})
            r->setAutoExclusive(false);  // the actions switch the others off, and none may be on
        // Until a kind of period is on, none of its fields takes input.
        for (QWidget* w : std::initializer_list<QWidget*>{dayOfMonth, numberOfDays, atomOfPeriod, resetDate})
            w->setEnabled(false);
        whenTurnedOn(noPeriod, [this] { noPeriodSelect(); });
        whenTurnedOn(autoResetOn, [this] { autoResetOnSelect(); });
        whenTurnedOn(otherPeriod, [this] { otherPeriodSelect(); });
        // Only the two editable combo boxes are watched. atomOfPeriod has no line edit to connect
        // to, and resetDate holds a date.
        watchNumericField(dayOfMonth, kDayOfMonthTag);
        watchNumericField(numberOfDays, kNumberOfDaysTag);
    }

    updateView = pane("updateView", 170);
    {
        auto* l = new QVBoxLayout(updateView);
        enableAutomaticChecksButton = named<QCheckBox>(updateView, "enableAutomaticChecksButton",
                                                       L("Check for updates automatically"));
        checkIntervalType30Button = named<QRadioButton>(updateView, "checkIntervalType30Button", L("every 30 days"));
        checkIntervalType10Button = named<QRadioButton>(updateView, "checkIntervalType10Button", L("every 10 days"));
        checkIntervalTypeOtherButton = named<QRadioButton>(updateView, "checkIntervalTypeOtherButton", L("every"));
        checkIntervalOtherTextField = named<QLineEdit>(updateView, "checkIntervalOtherTextField");
        l->addWidget(enableAutomaticChecksButton);
        l->addWidget(checkIntervalType30Button);
        l->addWidget(checkIntervalType10Button);
        l->addLayout(row(checkIntervalTypeOtherButton, checkIntervalOtherTextField, new QLabel(L("days"), updateView)));
        l->addStretch();
        // As with the period buttons, the interval methods must be able to switch a checked button
        // off.
        for (QRadioButton* r : {checkIntervalType30Button, checkIntervalType10Button, checkIntervalTypeOtherButton})
            r->setAutoExclusive(false);
        connect(enableAutomaticChecksButton, &QCheckBox::toggled, this, [this] { enableAutomaticChecksSelect(); });
        whenTurnedOn(checkIntervalType30Button, [this] { updateInterval30Select(); });
        whenTurnedOn(checkIntervalType10Button, [this] { updateInterval10Select(); });
        whenTurnedOn(checkIntervalTypeOtherButton, [this] { updateIntervalOtherSelect(); });
    }
}

// A combo box is answered with its inner line edit, which is null unless it is editable. Another
// kind of widget, or a null pointer, also gives null, so callers must check the result.
QLineEdit* QXCVLPreferencesCtrl::fieldEdit(QWidget* field)
{
    if (auto* combo = qobject_cast<QComboBox*>(field))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(field);
}

// A widget without a line edit gives the same result as an empty field. The text is returned as
// typed, with no trimming or number check.
QString QXCVLPreferencesCtrl::fieldText(QWidget* field)
{
    QLineEdit* edit = fieldEdit(field);
    return edit ? edit->text() : QString();
}

// setText() does not emit textEdited, so values set from code are not sent to validation, and a
// validator can correct the text without calling itself again. For a combo box the text need not
// be one of its choices.
void QXCVLPreferencesCtrl::setFieldText(QWidget* field, const QString& text)
{
    if (QLineEdit* edit = fieldEdit(field))
        edit->setText(text);
}

// The field must be a line edit or an editable combo box, as the edit is connected without a null
// check.
void QXCVLPreferencesCtrl::watchNumericField(QWidget* field, int tag)
{
    field->setProperty("tag", tag);
    QLineEdit* edit = fieldEdit(field);
    // The handler gets the whole text after each user edit, so it also sees unfinished input:
    // typing 15 reports "1" and then "15".
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString& text) { m_manager.validatePreferenceValue(text, field); });
}

// The first showing activates the window too, so this also does the initial fill. The event goes
// on to QDialog in each case, as the load is an addition to its normal handling.
bool QXCVLPreferencesCtrl::event(QEvent* e)
{
    // The stored values replace unsaved edits whenever the window becomes active again.
    if (e->type() == QEvent::WindowActivate && !m_closing)
        m_manager.loadValues(this);
    return QDialog::event(e);
}

// OK, Cancel, Escape and the window's close button all end here, because QDialog turns the last
// two into a reject. So cancelPrefs() runs after processPrefs() on OK and twice on Cancel, and a
// change to it must bear both.
void QXCVLPreferencesCtrl::done(int result)
{
    // Set before anything else, so that an activation arriving during the closing does not load
    // the values again.
    m_closing = true;
    m_manager.cancelPrefs();
    QDialog::done(result);
    // The same dialog can be shown again, and its next activation must load the values.
    m_closing = false;
}

void QXCVLPreferencesCtrl::prefsOK()
{
    // The manager gets the dialog while it still holds the user's input, so this has to come
    // before done().
    m_manager.processPrefs(this);
    done(Accepted);
}

void QXCVLPreferencesCtrl::prefsCancel()
{
    m_manager.cancelPrefs();
    done(Rejected);
}

// The window stays open, so the user can still look at the controls and choose OK or Cancel.
void QXCVLPreferencesCtrl::resetDefaultPrefs() { m_manager.resetDefaultPrefs(this); }

// This and the next three tie a field to its box. A disabled field keeps its text, so turning the
// box off and on again brings the old limit back. The toggled signal comes only on a change, so
// setting a box to the state it already has does not run them.
void QXCVLPreferencesCtrl::limitBytes() { limitBytesField->setEnabled(flagBytesLimit->isChecked()); }
void QXCVLPreferencesCtrl::limitTime() { limitTimeField->setEnabled(flagDropConnAfter->isChecked()); }
void QXCVLPreferencesCtrl::onIdleAfter() { idleTime->setEnabled(flagOnIdleAfter->isChecked()); }
void QXCVLPreferencesCtrl::promptConnection() { promptTime->setEnabled(promptToMaintainConn->isChecked()); }

// When started by its button, setChecked(true) changes nothing and emits nothing. Called directly
// with the button off, it runs the method once more from inside the signal, which ends at once
// with the same state.
void QXCVLPreferencesCtrl::autoResetOnSelect()
{
    autoResetOn->setChecked(true);
    otherPeriod->setChecked(false);
    noPeriod->setChecked(false);
    dayOfMonth->setEnabled(true);
    numberOfDays->setEnabled(false);
    atomOfPeriod->setEnabled(false);
    // The start date belongs to the period of a number of days, weeks or months; a monthly reset
    // needs only its day.
    resetDate->setEnabled(false);
}

// The mirror of autoResetOnSelect(): the count, its unit and the start date take input, and the
// day of the month does not.
void QXCVLPreferencesCtrl::otherPeriodSelect()
{
    otherPeriod->setChecked(true);
    noPeriod->setChecked(false);
    autoResetOn->setChecked(false);
    dayOfMonth->setEnabled(false);
    numberOfDays->setEnabled(true);
    atomOfPeriod->setEnabled(true);
    resetDate->setEnabled(true);
}

void QXCVLPreferencesCtrl::noPeriodSelect()
{
    noPeriod->setChecked(true);
    autoResetOn->setChecked(false);
    otherPeriod->setChecked(false);
    // The fields are disabled but not cleared, so choosing a period again shows the earlier
    // entries.
    for (QWidget* w : std::initializer_list<QWidget*>{dayOfMonth, numberOfDays, atomOfPeriod, resetDate})
        w->setEnabled(false);
}

// Transparency is offered only for a window kept on top. Turning that off disables the
// transparency box without unchecking it, so its choice survives until the window is kept on top
// again.
void QXCVLPreferencesCtrl::showCVLWindowOnTopSelect(QCheckBox* sender)
{
    if (sender->isChecked()) {
        makeCVLWindowTransparent->setEnabled(true);
        // The slider and the timeout depend on the second box as well: if it is unchecked, they
        // stay disabled although the first one is now on.
        makeCVLWinTransparentSelect();
    } else {
        makeCVLWindowTransparent->setEnabled(false);
        alphaSlider->setEnabled(false);
        inactiveTimeoutSecs->setEnabled(false);
    }
}

// Reads only its own box. When code sets both boxes and the first is off,
// showCVLWindowOnTopSelect() has to run last for the slider to end up disabled.
void QXCVLPreferencesCtrl::makeCVLWinTransparentSelect()
{
    const bool on = makeCVLWindowTransparent->isChecked();
    alphaSlider->setEnabled(on);
    inactiveTimeoutSecs->setEnabled(on);
}

void QXCVLPreferencesCtrl::enableAutomaticChecksSelect()
{
    const bool on = enableAutomaticChecksButton->isChecked();
    for (QRadioButton* r : {checkIntervalType30Button, checkIntervalType10Button, checkIntervalTypeOtherButton})
        r->setEnabled(on);
    // The field needs both conditions: with checks on and the 10-day button chosen, it stays
    // disabled.
    checkIntervalOtherTextField->setEnabled(on && checkIntervalTypeOtherButton->isChecked());
}

// Selects a fixed interval, which leaves no use for a typed number of days.
void QXCVLPreferencesCtrl::updateInterval30Select()
{
    checkIntervalType30Button->setChecked(true);
    checkIntervalType10Button->setChecked(false);
    checkIntervalTypeOtherButton->setChecked(false);
    // Unlike the period fields, this one loses its text, so an old number cannot stand beside a
    // fixed interval.
    checkIntervalOtherTextField->clear();
    checkIntervalOtherTextField->setEnabled(false);
}

// Same steps as the 30-day choice, with the two fixed buttons swapped.
void QXCVLPreferencesCtrl::updateInterval10Select()
{
    checkIntervalType10Button->setChecked(true);
    checkIntervalType30Button->setChecked(false);
    checkIntervalTypeOtherButton->setChecked(false);
    checkIntervalOtherTextField->clear();
    checkIntervalOtherTextField->setEnabled(false);
}

// The field keeps what it holds, which is nothing after a fixed interval was selected. The method
// does not look at the automatic-checks box, so code that sets both should run
// enableAutomaticChecksSelect() last.
void QXCVLPreferencesCtrl::updateIntervalOtherSelect()
{
    checkIntervalTypeOtherButton->setChecked(true);
    checkIntervalType30Button->setChecked(false);
    checkIntervalType10Button->setChecked(false);
    checkIntervalOtherTextField->setEnabled(true);
}

void QXCVLPreferencesCtrl::onCheckmarkOpenWebPage() { qInfo("onCheckmarkOpenWebPage"); }
void QXCVLPreferencesCtrl::onTextOpenWebPage() { qInfo("onTextOpenWebPage"); }

QString QXCVLPreferencesCtrl::applicationStartWhenQuestion() const
{
    QString table;
    // This runs inside the constructor, so an exception from the repository would keep the window
    // from being created. Standard exceptions are swallowed and the lookup below goes on with an
    // empty table name.
    try {
        table = qxnetworker::QXCVLAppRepository().copyLocalizableTableName();
    } catch (const std::exception&) {
    }
    return QXCVLStrings::localized(QStringLiteral("ApplicationStartWhenQuestion"), table);
}

}  // namespace cvl
