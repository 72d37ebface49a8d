// The window in which the user picks one of several usable connection profiles: a one-column
// radio list (30 px a row) and the select button; the choice becomes the default profile.
#pragma once

#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QPushButton;

namespace cvl {

class QXCVLSelectProfileCore;

class QXCVLSelectProfileWinCtrl : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    QXCVLSelectProfileWinCtrl(QXCVLSelectProfileCore* core, QWidget* mainWindow);

    // Fills the list from the core's connectable profiles; nothing selected, select disabled.
    void updateDialog();
    void selectionChanged();
    // Makes the selected row's profile the default and ends the window.
    void selectProfile();
    void clearWindow();

    QWidget* profilesMatrix() const { return m_matrix; }
    QPushButton* selectButton() const { return m_select; }
    QButtonGroup* rows() const { return m_rows; }

private:
    QXCVLSelectProfileCore* m_core;
    QWidget* m_matrix;
    QPushButton* m_select;
    QButtonGroup* m_rows;
};

}  // namespace cvl
