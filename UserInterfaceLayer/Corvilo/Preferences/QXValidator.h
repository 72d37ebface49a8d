// Value checks and the digit-limited number formatter of the preferences window's numeric fields.
#pragma once

#include <QString>
#include <QValidator>
#include <QVariant>

#include <cstdint>
#include <limits>

namespace cvl {

// Keeps the last value that passed; every value passes.
class QXValidator {
public:
    virtual ~QXValidator() = default;
    virtual bool validateValue(const QVariant& value);
    // The last valid value.
    QVariant revert() const { return m_lastValidValue; }

protected:
    QVariant m_lastValidValue;
};

// Passes a text that as a whole is one integer greater than 0.
class QXCVLPrefsNumberValidator : public QXValidator {
public:
    bool validateValue(const QVariant& value) override;
};

// Accepts, while typing, integers of at most maxDigitsNum characters.
class QXLimitedNumStrFormatter : public QValidator {
public:
    static constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();

    explicit QXLimitedNumStrFormatter(QObject* parent = nullptr) : QValidator(parent) {}
    explicit QXLimitedNumStrFormatter(std::uint32_t maxDigitsNum, QObject* parent = nullptr)
        : QValidator(parent), m_maxDigitsNum(maxDigitsNum)
    {
    }
    std::uint32_t maxDigitsNum() const { return m_maxDigitsNum; }
    void setMaxDigitsNum(std::uint32_t maxDigitsNum) { m_maxDigitsNum = maxDigitsNum; }

    // A text as it is; a number's text; "" for anything else.
    static QString stringForObjectValue(const QVariant& value);
    // A number for a non-empty integer text, else the text itself.
    static QVariant getObjectValue(const QString& text);
    // The typed text is kept only when it is an integer within the limit.
    bool isPartialStringValid(const QString& text) const;
    // Integers separated by blanks, one after another, filling the whole text ("" counts).
    static bool isInteger(const QString& text);

    State validate(QString& input, int& pos) const override;

private:
    std::uint32_t m_maxDigitsNum = kNoLimit;
};

}  // namespace cvl
