// The modal window in which the user picks the country when an MCC belongs to several countries,
// and the country chooser of the operator lookups that shows it.
#pragma once

#include "cvl/country.h"
#include "cvl/countrychooser.h"

#include <QDialog>
#include <QList>

#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

Q_DECLARE_METATYPE(std::shared_ptr<cvl::Country>)

namespace cvl {

// Fixed texts and layout (416 x 184). Only a mouse click on a row records its country; OK and
// the close box keep it, Cancel drops it. Escape does nothing.
class ChooseCountryWindow : public QDialog {
    Q_OBJECT
public:
    explicit ChooseCountryWindow(QWidget* parent = nullptr);

    // One row per country in the given order, showing the long name, the country as the row's data.
    void setCountriesToChoose(const QList<std::shared_ptr<Country>>& countries);
    // The country last clicked; none without a click and after Cancel.
    std::shared_ptr<Country> getChoosedCountry() const { return m_choosedCountry; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void countriesListBox_CellClick(QListWidgetItem* item);
    void PushButton1_Action();
    void PushButton2_Action();

    QLabel* m_staticText1;
    QLabel* m_staticText2;
    QListWidget* m_countriesListBox;
    QPushButton* m_pushButton1;
    QPushButton* m_pushButton2;
    std::shared_ptr<Country> m_choosedCountry;
};

// Shows a new ChooseCountryWindow modally and returns its choice.
class WindowCountryChooser : public CountryChooser {
public:
    std::shared_ptr<Country> chooseCountry(const QList<std::shared_ptr<Country>>& countries) override;
};

}  // namespace cvl
