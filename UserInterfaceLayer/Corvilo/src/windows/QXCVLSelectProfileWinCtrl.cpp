/*
 * Lets the user pick one of the core's connectable profiles and makes it the default in the
 * profile store. updateDialog has to run before the window is shown, because the constructor
 * leaves the list empty. It gives each row its index in connectableProfiles() as button id, and
 * selectProfile uses the checked id as an index into the same call's result.
 */
#include "QXCVLSelectProfileWinCtrl.h"

#include "QXCVLWindowsCore.h"
#include "core/QXCVLStrings.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include <QButtonGroup>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <exception>

namespace cvl {

// The list starts one row high with the button placed to match, which gives updateDialog a
// consistent height to start from. The child widgets and the button group belong to the dialog,
// which deletes them.
QXCVLSelectProfileWinCtrl::QXCVLSelectProfileWinCtrl(QXCVLSelectProfileCore* core, QWidget* mainWindow)
    : QDialog(mainWindow), m_core(core), m_matrix(new QWidget(this)), m_select(new QPushButton(this)),
      m_rows(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("cvlSelectProfileWindow"));
    setWindowTitle(L("Select Profile"));
    setWindowModality(Qt::WindowModal);
    auto* prompt = new QLabel(L("Please select the connection profile to use:"), this);
    prompt->setGeometry(20, 12, 360, 20);
    m_matrix->setObjectName(QStringLiteral("profilesMatrix"));
    m_matrix->setGeometry(20, 40, 360, kRowHeight);
    m_select->setObjectName(QStringLiteral("selectButton"));
    m_select->setText(L("Select"));
    m_select->setGeometry(280, 40 + kRowHeight + 14, 100, 28);
    m_select->setEnabled(false);
    resize(400, 40 + kRowHeight + 56);
    m_rows->setExclusive(true);
    // A row chosen by a click, a key or an assistive technology's toggle (which does not click).
    connect(m_rows, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            selectionChanged();
    });
    connect(m_select, &QPushButton::clicked, this, &QXCVLSelectProfileWinCtrl::selectProfile);
}

// Can be called repeatedly: old rows are deleted, and the window is resized by the difference from
// the previous list height.
void QXCVLSelectProfileWinCtrl::updateDialog()
{
    const QStringList names = m_core ? m_core->connectableProfiles() : QStringList();
    const int oldHeight = m_matrix->height();
    for (QAbstractButton* row : m_rows->buttons()) {
        m_rows->removeButton(row);
        delete row;
    }
    qxnetworker::QXCVLProfilesManager* store = qxnetworker::QXCVLProfilesManager::getInstance();
    for (int i = 0; i < names.size(); ++i) {
        auto* row = new QRadioButton(m_matrix);
        row->setObjectName(QStringLiteral("profileRow%1").arg(i));
        // A profile that cannot be opened still gets a row, without text, so that the ids keep
        // matching the positions in the list.
        try {
            qxnetworker::QXCVLProfileHolder profile(store->open(names[i]));
            const QString title = QStringLiteral("%1 / %2 (%3)")
                                      .arg(profile->getNetwork(), profile->getModemName(), profile->getProtocol());
            row->setText(title);
            row->setToolTip(title);
        } catch (int) {
            qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(store->getErrorMessage());
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
        }
        row->setGeometry(0, i * kRowHeight, m_matrix->width(), kRowHeight);
        // Needed when the dialog is already visible, since Qt does not show children added to a
        // visible parent by itself.
        row->show();
        m_rows->addButton(row, i);
    }
    const int newHeight = int(names.size()) * kRowHeight;
    // Going from one row to three gives two row heights, by which the window grows and the button
    // moves down; fewer rows give a negative value.
    const int delta = newHeight - oldHeight;
    // The list grows downwards; the button keeps its place below it.
    setMinimumSize(0, 0);
    resize(width(), height() + delta);
    m_matrix->resize(m_matrix->width(), newHeight);
    m_select->move(m_select->x(), m_select->y() + delta);
    setMinimumSize(size());
    // Nothing selected.
    m_rows->setExclusive(false);
    for (QAbstractButton* row : m_rows->buttons())
        row->setChecked(false);
    m_rows->setExclusive(true);
    m_select->setEnabled(false);
}

void QXCVLSelectProfileWinCtrl::selectionChanged() { m_select->setEnabled(true); }

void QXCVLSelectProfileWinCtrl::selectProfile()
{
    const QStringList names = m_core ? m_core->connectableProfiles() : QStringList();
    const int row = m_rows->checkedId();
    // The list is fetched anew and may have become shorter, and checkedId() is -1 when nothing is
    // checked, so both ends are tested.
    if (row >= 0 && row < names.size()) {
        qxnetworker::QXCVLProfilesManager* store = qxnetworker::QXCVLProfilesManager::getInstance();
        try {
            store->changeDefault(names[row]);
        } catch (int) {
            qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(store->getErrorMessage());
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    clearWindow();
}

void QXCVLSelectProfileWinCtrl::clearWindow() { accept(); }

}  // namespace cvl
