// Stand-in of the one-line input dialog (the PIN dialog) until the dialogs are built.
#pragma once

#include "cvl/enginehooks.h"

#include <QPointer>

class QDialog;

namespace cvl {

class EingabeDialog : public Eingabe {
public:
    EingabeDialog();
    ~EingabeDialog() override;
    void setTitle(const QString& title) override;
    void setText1(const QString& text) override;
    void setEditField1LimitText(int limit) override;
    void ShowModal() override;

private:
    QPointer<QDialog> m_dialog;
};

}  // namespace cvl
