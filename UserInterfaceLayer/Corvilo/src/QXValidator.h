// Value checks of the preferences window's numeric fields: a validator that remembers the last
// accepted value, the positive-number validator, and a digit-limited number formatter that
// refuses text while it is typed.
#pragma once

#include <QString>
#include <QValidator>
#include <QVariant>

#include <limits>

namespace cvl {

class QXValidator {
public:
    virtual ~QXValidator() = default;
    // Keeps the value as the last valid one; true.
    virtual bool validateValue(const QVariant& value);
    // The last valid value (invalid when none was accepted).
    QVariant revert() const { return m_lastValidValue; }

protected:
    QVariant m_lastValidValue;
};

class QXCVLPrefsNumberValidator : public QXValidator {
public:
    // True, keeping the text, when the whole text is one integer above 0.
    bool validateValue(const QVariant& value) override;
};

// As a QValidator it refuses any edit isPartialStringValid refuses.
class QXLimitedNumStrFormatter : public QValidator {
public:
    static constexpr unsigned kNoLimit = std::numeric_limits<unsigned>::max();

    explicit QXLimitedNumStrFormatter(unsigned maxDigitsNum = kNoLimit, QObject* parent = nullptr)
        : QValidator(parent), m_maxDigitsNum(maxDigitsNum)
    {
    }
    unsigned maxDigitsNum() const { return m_maxDigitsNum; }
    void setMaxDigitsNum(unsigned max) { m_maxDigitsNum = max; }

    // A string as it is, a number's text, "" for anything else.
    static QString stringForObjectValue(const QVariant& value);
    // A number for a non-empty integer text, else the text itself.
    static QVariant getObjectValue(const QString& text);
    // True when the text is at most maxDigitsNum characters long and isInteger.
    bool isPartialStringValid(const QString& text) const;
    // Integers one after another, blanks between them skipped, to the end of the text; the empty
    // text counts.
    static bool isInteger(const QString& text);

    State validate(QString& input, int& pos) const override;

private:
    unsigned m_maxDigitsNum;
};

}  // namespace cvl
