#include "cvl/transmissionwindows.h"

#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace cvl {

// ---- Fenster7

// The tool window; its activation runs the window's activation handler, its own close button
// ends the instance without a change.
class Fenster7Widget::Window : public QWidget {
public:
    explicit Window(Fenster7Widget& owner) : QWidget(nullptr, Qt::Tool), m_owner(owner) {}
    void detach() { m_detached = true; }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_detached)
            m_owner.Event_Activate();
    }
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (!m_detached)
            m_owner.Close();
    }

private:
    Fenster7Widget& m_owner;
    bool m_detached = false;
};

Fenster7Widget::Fenster7Widget()
{
    auto* window = new Window(*this);
    m_window = window;
    window->setObjectName(QStringLiteral("Fenster7"));
    window->setWindowTitle(QStringLiteral("Select Protocol"));
    window->setFixedSize(404, 260);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    m_list = new QListWidget(window);
    m_list->setObjectName(QStringLiteral("ListBox1"));
    m_list->setGeometry(11, 14, 380, 202);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, window, [this] {
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        ListBox1_Change(selected.size() == 1 ? m_list->row(selected.first()) : -1);
    });

    m_close = new QPushButton(QStringLiteral("Close**"), window);
    m_close->setObjectName(QStringLiteral("PushButtonClose"));
    m_close->setGeometry(292, 228, 99, 20);
    m_close->setAutoDefault(false);
    QObject::connect(m_close, &QPushButton::clicked, window, [this] { PushButtonClose_Action(); });
}

Fenster7Widget::~Fenster7Widget()
{
    if (m_window) {
        static_cast<Window*>(m_window.data())->detach();
        m_window->hide();
        m_window->deleteLater();
    }
}

int Fenster7Widget::ListCount() const { return m_list->count(); }
void Fenster7Widget::AddRow(const QString& text) { m_list->addItem(text); }
QString Fenster7Widget::Cell(int row) const
{
    const QListWidgetItem* item = m_list->item(row);
    return item ? item->text() : QString();
}
// The list shows no heading row; the heading is kept for whoever asks.
void Fenster7Widget::setHeading(const QString& heading)
{
    Fenster7Window::setHeading(heading);
    m_list->setAccessibleName(heading);
}
void Fenster7Widget::focusList()
{
    m_list->setVisible(true);
    m_list->setFocus(Qt::OtherFocusReason);
}
QString Fenster7Widget::closeCaption() const { return m_close->text(); }
void Fenster7Widget::setCloseCaption(const QString& caption) { m_close->setText(caption); }
bool Fenster7Widget::Visible() const { return m_window && m_window->isVisible(); }
void Fenster7Widget::setVisible(bool visible)
{
    if (!m_window || m_window->isVisible() == visible)
        return;
    // Showing it from its own activation handler shows it only; it is not activated again.
    m_window->setVisible(visible);
}

void useFenster7Widgets()
{
    setFenster7Factory([] { return std::make_unique<Fenster7Widget>(); });
}

// ---- FensterKVBand

namespace {

QPointer<FensterKVBandDialog>& bandSlot()
{
    static QPointer<FensterKVBandDialog> slot;
    return slot;
}

QPushButton* bandButton(QWidget* parent, const char* name, int top)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(34, top, 202, 25);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

FensterKVBandDialog::FensterKVBandDialog()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("FensterKVBand"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(284, 148);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("StaticTextKVHinweis"));
    m_hint->setGeometry(10, 14, 264, 24);
    m_hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_button1900 = bandButton(this, "ButtonKV1900900", 50);
    m_button9001800 = bandButton(this, "ButtonKV9001800", 92);
    connect(m_button1900, &QPushButton::clicked, this, [this] { ButtonKV1900900_Action(); });
    connect(m_button9001800, &QPushButton::clicked, this, [this] { ButtonKV9001800_Action(); });
}

void FensterKVBandDialog::Event_Activate()
{
    using namespace GlobalsAndUtils;
    QFont font(QXSystemFont);
    font.setPointSize(12);
    m_hint->setText(texte(164));
    m_hint->setFont(font);
    m_button1900->setText(texte(165));
    m_button1900->setFont(font);
    m_button9001800->setText(texte(166));
    m_button9001800->setFont(font);
    if (OSBM_KV == QLatin1String("4"))
        m_button1900->setDefault(true);
    else if (OSBM_KV == QLatin1String("5"))
        m_button9001800->setDefault(true);
}

void FensterKVBandDialog::ButtonKV1900900_Action()
{
    GlobalsAndUtils::OSBM = QStringLiteral("5");
    done(Accepted);
}

void FensterKVBandDialog::ButtonKV9001800_Action()
{
    GlobalsAndUtils::OSBM = QStringLiteral("4");
    done(Accepted);
}

void FensterKVBandDialog::ShowModal()
{
    exec();
}

void FensterKVBandDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Event_Activate();
}

void FensterKVBandDialog::showEvent(QShowEvent* event)
{
    // A platform that never activates windows (offscreen) still gets the texts.
    Event_Activate();
    QDialog::showEvent(event);
}

void FensterKVBandDialog::reject()
{
    ButtonKV9001800_Action();
}

FensterKVBandDialog& FensterKVBand()
{
    QPointer<FensterKVBandDialog>& slot = bandSlot();
    if (!slot)
        slot = new FensterKVBandDialog();
    return *slot;
}

bool fensterKVBandExists()
{
    return !bandSlot().isNull();
}

void resetFensterKVBand()
{
    delete bandSlot().data();
    bandSlot() = nullptr;
}

}  // namespace cvl
