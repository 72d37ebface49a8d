#include "cvl/choosecountrywindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>

namespace cvl {

ChooseCountryWindow::ChooseCountryWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(QStringLiteral("Choose country"));
    setModal(true);
    setFixedSize(416, 184);

    m_staticText1 = new QLabel(QStringLiteral("Please, choose country from list below:"), this);
    m_staticText1->setObjectName(QStringLiteral("StaticText1"));
    m_staticText1->setGeometry(20, 40, 258, 20);
    QPalette black = m_staticText1->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_staticText1->setPalette(black);

    m_staticText2 = new QLabel(QStringLiteral("It's not possible to determine the country in which you are"), this);
    m_staticText2->setObjectName(QStringLiteral("StaticText2"));
    m_staticText2->setGeometry(20, 14, 376, 20);
    QPalette red = m_staticText2->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    m_staticText2->setPalette(red);

    m_countriesListBox = new QListWidget(this);
    m_countriesListBox->setObjectName(QStringLiteral("countriesListBox"));
    m_countriesListBox->setGeometry(20, 72, 376, 66);
    m_countriesListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    m_countriesListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_countriesListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_pushButton1 = new QPushButton(QStringLiteral("OK"), this);
    m_pushButton1->setObjectName(QStringLiteral("PushButton1"));
    m_pushButton1->setGeometry(316, 150, 80, 20);
    m_pushButton1->setDefault(true);

    m_pushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    m_pushButton2->setObjectName(QStringLiteral("PushButton2"));
    m_pushButton2->setGeometry(224, 150, 80, 20);
    m_pushButton2->setAutoDefault(false);

    connect(m_countriesListBox, &QListWidget::itemClicked, this, &ChooseCountryWindow::countriesListBox_CellClick);
    connect(m_pushButton1, &QPushButton::clicked, this, &ChooseCountryWindow::PushButton1_Action);
    connect(m_pushButton2, &QPushButton::clicked, this, &ChooseCountryWindow::PushButton2_Action);
}

void ChooseCountryWindow::setCountriesToChoose(const QList<std::shared_ptr<Country>>& countries)
{
    m_countriesListBox->clear();
    for (const auto& country : countries) {
        auto* row = new QListWidgetItem(country ? country->countryNameLong() : QString(), m_countriesListBox);
        row->setData(Qt::UserRole, QVariant::fromValue(country));
    }
}

void ChooseCountryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // Cancel is not bound to Escape
        return;
    }
    QDialog::keyPressEvent(event);
}

void ChooseCountryWindow::countriesListBox_CellClick(QListWidgetItem* item)
{
    if (!item)
        return;
    const QVariant tag = item->data(Qt::UserRole);
    if (tag.canConvert<std::shared_ptr<Country>>()) {
        if (auto country = tag.value<std::shared_ptr<Country>>())
            m_choosedCountry = std::move(country);
    }
}

void ChooseCountryWindow::PushButton1_Action() { accept(); }

void ChooseCountryWindow::PushButton2_Action()
{
    m_choosedCountry.reset();
    reject();
}

std::shared_ptr<Country> WindowCountryChooser::chooseCountry(const QList<std::shared_ptr<Country>>& countries)
{
    ChooseCountryWindow window;
    window.setCountriesToChoose(countries);
    window.exec();
    return window.getChoosedCountry();
}

}  // namespace cvl
