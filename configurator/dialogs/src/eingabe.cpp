#include "cvl/eingabe.h"

#include "cvl/resourcemanager.h"

#include <QDialog>
#include <QKeyEvent>

namespace cvl {
namespace {

const ControlRecord kControls[] = {
    {1, "Text1", -1, ControlClass::StaticText, 20, 13, 177, 23, true, true, "Text1", 0, nullptr, 11, 0, 0, nullptr, 0},
    {2, "EditField1", -1, ControlClass::EditField, 26, 48, 97, 22, true, true, "", 0, nullptr, 12, ControlFlag::Password, 0,
     "TextChange=EditField1_TextChange", 0},
    {3, "ButtonOK", -1, ControlClass::PushButton, 127, 74, 73, 20, true, true, "OK", 0, nullptr, 12, ControlFlag::Default, 0,
     "Action=ButtonOK_Action", 0},
    {4, "ButtonAbbruch", -1, ControlClass::PushButton, 20, 95, 73, 20, true, true, "Abbruch", 0, nullptr, 12, 0, 0,
     "Action=ButtonAbbruch_Action", 0},
};

std::unique_ptr<EingabeWindow>& slot()
{
    static std::unique_ptr<EingabeWindow> window;
    return window;
}

}  // namespace

EingabeWindow::EingabeWindow() : RuntimeWindow(WindowRecord{"Namenlos", 220, 135}, kControls)
{
    m_dialog = new EscapeLessDialog;
    m_dialog->setObjectName(QStringLiteral("Eingabe"));
    m_dialog->setWindowTitle(QStringLiteral("Namenlos"));
    content()->setParent(m_dialog);
    m_dialog->setFixedSize(WindowWidth(), WindowHeight());
    QObject::connect(m_dialog, &QDialog::finished, m_dialog, [this](int) { m_closed = true; });
    bindHandler(QStringLiteral("EditField1_TextChange"), [this](RuntimeControl&) { EditField1_TextChange(); });
    bindHandler(QStringLiteral("ButtonOK_Action"), [this](RuntimeControl&) { ButtonOK_Action(); });
    bindHandler(QStringLiteral("ButtonAbbruch_Action"), [this](RuntimeControl&) { ButtonAbbruch_Action(); });
    Event_Open();
}

EingabeWindow::~EingabeWindow()
{
    teardown();
    delete m_dialog;
}

QString EingabeWindow::Title() const { return m_dialog ? m_dialog->windowTitle() : QString(); }

void EingabeWindow::setTitle(const QString& title)
{
    if (m_dialog)
        m_dialog->setWindowTitle(title);
}

void EingabeWindow::ShowModal()
{
    if (!m_dialog || m_closed)
        return;
    EditField1().widget()->setFocus();
    // Only the modal show makes the dialog modal (application-wide).
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->exec();
    m_closed = true;
}

void EingabeWindow::ButtonOK_Action()
{
    Eingabe::PushButtonOK_Action(EditField1().Text());
    exClose();
    m_dialog->accept();
}

void EingabeWindow::ButtonAbbruch_Action()
{
    Eingabe::ButtonAbbruch_Action();
    exClose();
    m_dialog->reject();
}

void EingabeWindow::Event_Open()
{
    localization();
    exOpen();
}

void EingabeWindow::localization()
{
    ButtonAbbruch().setText(GlobalsAndUtils::texte(612));
}

void EingabeWindow::exOpen()
{
    auto text1 = std::make_shared<Drops>(&Text1());
    auto field = std::make_shared<Drops>(&EditField1());
    field->addBounding(&Text1(), 2, 10);
    field->addBounding(&Text1(), 13, 0);
    auto cancel = std::make_shared<Drops>(&ButtonAbbruch());
    cancel->addBounding(&EditField1(), 18, 0);
    cancel->addBounding(&EditField1(), 2, 20);
    auto ok = std::make_shared<Drops>(&ButtonOK());
    ok->addBounding(&EditField1(), 2, 20);
    ok->addBounding(&EditField1(), 17, 0);
    ElDo = std::make_unique<ElementDrops>(this);
    ElDo->offsetX = 10;
    ElDo->addDrops(text1);
    ElDo->addDrops(field);
    ElDo->addDrops(cancel);
    ElDo->addDrops(ok);
    Sizer::size(&ButtonAbbruch(), 3);
    ElDo->arrange();
}

// The answer itself (Response, PIN_Store, EmpfString) re-arms the watchdog as it is written.
void EingabeWindow::exClose() {}

void EingabeWindow::setWindowWidth(int width)
{
    RuntimeWindow::setWindowWidth(width);
    if (m_dialog)
        m_dialog->setFixedSize(WindowWidth(), WindowHeight());
}

void EingabeWindow::setWindowHeight(int height)
{
    RuntimeWindow::setWindowHeight(height);
    if (m_dialog)
        m_dialog->setFixedSize(WindowWidth(), WindowHeight());
}

EingabeWindow& EingabeAccessor()
{
    auto& window = slot();
    if (!window || window->closed())
        window = std::make_unique<EingabeWindow>();
    return *window;
}

bool eingabeExists()
{
    return slot() && !slot()->closed();
}

void dropEingabe()
{
    slot().reset();
}

void PinDialog::ShowModal()
{
    EingabeAccessor().ShowModal();
    // Closed: the dialog goes; the next request makes a fresh one.
    dropEingabe();
}

}  // namespace cvl
