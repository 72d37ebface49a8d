#include "smskit/SXRMessageInputView.h"

#include "smskit/Constants.h"
#include "smskit/smstextcount.h"

#include "corvilo/QXNotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace smskit {

SXRMessageTextView::SXRMessageTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(7, 10, 7, 10);
}

SXRMessageInputView::SXRMessageInputView(QWidget* parent) : QWidget(parent)
{
    m_scrollView = new QWidget(this);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    auto* scrollLayout = new QVBoxLayout(m_scrollView);
    scrollLayout->setContentsMargins(0, 0, 0, 0);
    m_messageTextView = new SXRMessageTextView(m_scrollView);
    m_messageTextView->setObjectName(QStringLiteral("messageTextView"));
    scrollLayout->addWidget(m_messageTextView);
    connect(m_messageTextView, &QTextEdit::textChanged, this, [this] {
        if (!m_validating)
            validateText();
    });

    auto makeLabel = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->adjustSize();
        return l;
    };
    m_charCountField = makeLabel("charCountField", QStringLiteral("160"));
    m_partCountField = makeLabel("partCountField", QStringLiteral("1"));
    m_partCountField->resize(m_charCountField->size());
    m_charCountField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_partCountField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_charCountLabel = makeLabel("charCountLabel", localizedText("labelCharCount"));
    m_partCountLabel = makeLabel("partCountLabel", localizedText("labelPartCount"));
    const QString second = localizedText("labelPartCount2");
    if (!second.isEmpty() && second != QLatin1String("labelPartCount2"))
        m_partCountLabel2 = makeLabel("partCountLabel2", second);

    m_spellCheck = new QCheckBox(localizedText("buttonSpellCheck"), this);
    m_spellCheck->setObjectName(QStringLiteral("spellCheck"));
    connect(m_spellCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_messageTextView->setContinuousSpellCheckingEnabled(on); });
    m_line = new QFrame(this);
    m_line->setObjectName(QStringLiteral("line"));
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Sunken);

    setAutoFillBackground(true);
    relayout();
    m_spellCheck->setChecked(m_messageTextView->isContinuousSpellCheckingEnabled());
}

SXRMessageInputView::~SXRMessageInputView()
{
    QXNotificationCenter::defaultCenter().removeObserver(this);
}

void SXRMessageInputView::setMessageText(const QString& text)
{
    m_validating = true;
    m_messageTextView->setPlainText(text);
    m_validating = false;
    validateText();
}

QString SXRMessageInputView::messageText() const
{
    return m_messageTextView->toPlainText();
}

int SXRMessageInputView::numParts() const
{
    return m_partCountField->text().toInt();
}

int SXRMessageInputView::freeChars() const
{
    return m_charCountField->text().toInt();
}

void SXRMessageInputView::setSpellCheckEnabled(bool flag)
{
    m_spellCheck->setChecked(flag);
    m_messageTextView->setContinuousSpellCheckingEnabled(flag);
}

bool SXRMessageInputView::hasUnicodeCharacters(const QString& text)
{
    return needsUcs2(text);
}

int SXRMessageInputView::countSpecialGsmCharacters(const QString& text)
{
    return Constants::countGSMGlyphsInString(text);
}

int SXRMessageInputView::countTurkishCharacters(const QString& text)
{
    return Constants::countTurkGlyphsInString(text);
}

int SXRMessageInputView::countGlyphs(const QString& text) const
{
    return m_specialCharsEnabled ? 0 : countSpecialGsmCharacters(text);
}

void SXRMessageInputView::showCounters(int length, bool ucs2)
{
    const SmsTextCount c = smsCounters(length, ucs2);
    m_charCountField->setText(QString::number(c.freeChars));
    m_partCountField->setText(QString::number(c.parts));
}

void SXRMessageInputView::cutTo(int length)
{
    const QString text = m_messageTextView->toPlainText();
    if (length >= text.size())
        return;
    // Never leave half of a surrogate pair.
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    m_validating = true;
    QTextCursor cursor(m_messageTextView->document());
    cursor.setPosition(length);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_validating = false;
}

void SXRMessageInputView::refuseChange()
{
    cutTo(int(m_currentMessageText.size()));
    // The cut keeps what was inserted before the end; when that still does not fit (a character
    // outside the alphabets, or an extension character past the limit), the accepted text returns.
    QString text = m_messageTextView->toPlainText();
    SmsTextCount count = countSmsText(text);
    if ((count.ucs2 && !m_specialCharsAllowed) || count.length > smsLengthLimit(count.ucs2, m_singlePart)) {
        m_validating = true;
        m_messageTextView->setPlainText(m_currentMessageText);
        m_messageTextView->moveCursor(QTextCursor::End);
        m_validating = false;
        text = m_currentMessageText;
        count = countSmsText(text);
    }
    if (text.isEmpty())
        return;
    m_currentMessageText = text;
    m_specialCharsEnabled = count.ucs2;
    showCounters(count.length, count.ucs2);
}

void SXRMessageInputView::validateText()
{
    const QString text = m_messageTextView->toPlainText();
    if (text.isEmpty()) {
        showCounters(0, false);
        return;
    }
    const SmsTextCount count = countSmsText(text);
    if (count.ucs2 && !m_specialCharsAllowed) {
        m_specialCharsEnabled = false;
        refuseChange();
        Q_EMIT beeped();
        QApplication::beep();
        return;
    }
    m_specialCharsEnabled = count.ucs2;
    if (count.length <= smsLengthLimit(count.ucs2, m_singlePart)) {
        m_currentMessageText = text;
        showCounters(count.length, count.ucs2);
        return;
    }
    refuseChange();
    QXNotificationCenter::defaultCenter().post(QLatin1String(kNoMoreCharactersAllowed), m_messageTextView);
}

void SXRMessageInputView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SXRMessageInputView::relayout()
{
    const int w = width();
    const int h = height();
    QList<QWidget*> row{m_charCountLabel, m_charCountField, m_partCountLabel, m_partCountField};
    if (m_partCountLabel2)
        row.append(m_partCountLabel2);
    if (h < 150 || w < 350) {
        for (QWidget* v : row)
            v->setGeometry(QRect());
        m_spellCheck->setGeometry(QRect());
        m_line->setGeometry(QRect());
        m_scrollView->setGeometry(10, 10, qMax(0, w - 20), qMax(0, h - 20));
        return;
    }
    // Bottom-up: the check box, the separator, the counter row, then the text.
    const QSize box = m_spellCheck->sizeHint();
    const int boxTop = h - 10 - box.height();
    m_spellCheck->setGeometry(10, boxTop, box.width(), box.height());
    const int lineY = boxTop - 10 - 1;
    m_line->setGeometry(10, lineY, w - 20, 1);
    int total = 0;
    int rowHeight = 0;
    // The counter fields keep room for three digits, also after a layout below the minimum size
    // left them empty.
    const QSize fieldSize = QFontMetrics(m_charCountField->font()).size(0, QStringLiteral("160"));
    for (QWidget* v : row) {
        if (v != m_charCountField && v != m_partCountField)
            v->adjustSize();
        else if (v->size().isEmpty())
            v->resize(fieldSize);
        total += v->width();
        rowHeight = qMax(rowHeight, v->height());
    }
    total += 10 * int(row.size() - 1);
    const int fieldTop = lineY - 10 - rowHeight;
    const int labelTop = fieldTop - 3;
    int x = (w - total) / 2;
    for (QWidget* v : row) {
        const bool label = v == m_charCountLabel || v == m_partCountLabel || v == m_partCountLabel2;
        v->move(x, label ? labelTop : fieldTop);
        x += v->width() + 10;
    }
    const int scrollBottom = labelTop - 10;
    m_scrollView->setGeometry(0, 1, w, qMax(0, scrollBottom - 1));
}

void SXRMessageInputView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawLine(0, 0, width(), 0);
    const int y = m_scrollView->geometry().bottom() + 1;
    p.drawLine(0, y, width(), y);
}

}  // namespace smskit
