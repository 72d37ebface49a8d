// The text-entry view of one SMS: a text view, counters of the characters free in the current part
// and of the parts, a spell-checking check box and a separator. Each change of the text is checked:
// the coding is chosen, a change past the length limit is refused and the counters follow.
#pragma once

#include <QTextEdit>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;

namespace smskit {

// The text view: insets of 7 by 10 points, and the continuous spell-checking flag (kept, no checker).
class SXRMessageTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit SXRMessageTextView(QWidget* parent = nullptr);
    bool isContinuousSpellCheckingEnabled() const { return m_spellChecking; }
    void setContinuousSpellCheckingEnabled(bool flag) { m_spellChecking = flag; }

private:
    bool m_spellChecking = false;
};

class SXRMessageInputView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kNoMoreCharactersAllowed = "QXSMSKitMessageViewNoMoreCharactersAllowed";

    explicit SXRMessageInputView(QWidget* parent = nullptr);
    ~SXRMessageInputView() override;

    void setMessageText(const QString& text);
    QString messageText() const;
    // Take effect with the next check of the text.
    void setSinglePart(bool flag) { m_singlePart = flag; }
    void setSpecialCharsAllowed(bool flag) { m_specialCharsAllowed = flag; }
    int numParts() const;
    int freeChars() const;
    void setSpecialCharsEnabled(bool flag) { m_specialCharsEnabled = flag; }
    bool specialCharsEnabled() const { return m_specialCharsEnabled; }
    SXRMessageTextView* getTextView() const { return m_messageTextView; }
    void setSpellCheckEnabled(bool flag);
    bool spellCheckEnabled() const { return m_messageTextView->isContinuousSpellCheckingEnabled(); }

    static bool hasUnicodeCharacters(const QString& text);
    static int countSpecialGsmCharacters(const QString& text);
    static int countTurkishCharacters(const QString& text);
    // 0 while the text is UCS2, else the extension-table characters.
    int countGlyphs(const QString& text) const;

Q_SIGNALS:
    // A character outside the GSM alphabets was refused (the view also beeps).
    void beeped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Checks the text view's text (see the class comment).
    virtual void validateText();

private:
    void relayout();
    void cutTo(int length);
    void refuseChange();
    void showCounters(int length, bool ucs2);

    bool m_singlePart = false;
    bool m_specialCharsAllowed = false;
    bool m_specialCharsEnabled = false;
    bool m_validating = false;
    QString m_currentMessageText;
    SXRMessageTextView* m_messageTextView = nullptr;
    QWidget* m_scrollView = nullptr;
    QLabel* m_charCountField = nullptr;
    QLabel* m_partCountField = nullptr;
    QLabel* m_charCountLabel = nullptr;
    QLabel* m_partCountLabel = nullptr;
    QLabel* m_partCountLabel2 = nullptr;
    QCheckBox* m_spellCheck = nullptr;
    QFrame* m_line = nullptr;
};

}  // namespace smskit
