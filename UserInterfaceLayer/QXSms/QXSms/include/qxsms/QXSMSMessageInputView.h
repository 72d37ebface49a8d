// The compose window's text entry: the SMS engine's input view with its counter labels and
// spell-check title from this library's texts.
#pragma once

#include "smskit/SXRMessageInputView.h"

class QXSMSMessageInputView : public smskit::SXRMessageInputView {
    Q_OBJECT

public:
    explicit QXSMSMessageInputView(QWidget* parent = nullptr);

protected:
    // Typing reaches the text view; keys that come to the view itself are not handled here.
    void keyPressEvent(QKeyEvent* event) override;
};
