/*
 * Shows a value as a row of bars: those with an index below the value use the selected image, the
 * rest the grey one. setValue finds the span of bars that changed and repaints it at once, with
 * m_updateFlag telling render to skip the others; a paint from elsewhere draws the full row.
 * barRect and render both step by barSize plus the gap, and must keep agreeing or the repainted
 * area would miss the bars.
 */
#include "QXControls/QXLevelIndicator.h"

#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/error.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A double cut to a whole number within 0 … 4294967295.
unsigned clampToUnsigned(double v)
{
    // Written as a negation so that NaN also gives 0. Both range tests have to precede the cast,
    // which is undefined for values an unsigned can't hold.
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned>(v);
}

}  // namespace

QXLevelIndicator::QXLevelIndicator(QWidget* parent) : QWidget(parent)
{
    init();
}

QXLevelIndicator::QXLevelIndicator(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    init();
}

void QXLevelIndicator::init()
{
    // Not opaque: the parent shows between and beside the bars.
    setAutoFillBackground(false);
    m_selectedImage = frameworkImage(selectedImageName());
    m_greyImage = frameworkImage(QLatin1String(kGreyImage));
    // The grey image's proportions size both kinds of bar. Without that image the ratio is 0, and
    // discrete bars in aspect scaling fall back to m_minBarWidth.
    m_k = m_greyImage.height() > 0 ? double(m_greyImage.width()) / m_greyImage.height() : 0;
}

QPixmap QXLevelIndicator::frameworkImage(const QString& name)
{
    // An empty name or one with a slash gives a null pixmap, and bars that use it aren't drawn.
    if (name.isEmpty() || name.contains(u'/'))
        return QPixmap();
    const QString path = QStringLiteral(":/QXControls/") + name;
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QString QXLevelIndicator::selectedImageName()
{
    QVariant skin;
    try {
        skin = qxnetworker::QXCVLAppRepository::repository()->getRepositoryValueForPath(QLatin1String(kSkinImagePath));
    } catch (const corvilo::QXException&) {
        // No repository: the default image.
    }
    return skin.isValid() ? skin.toString() : QString::fromLatin1(kDefaultSelectedImage);
}

void QXLevelIndicator::setValue(unsigned value)
{
    // The old value must be saved before the new one is set, as the two bound the span. repaint
    // runs paintEvent before it returns, so the flag covers just that paint.
    m_previousValue = m_value;
    m_updateFlag = true;
    m_value = value;
    unsigned left = 0;
    unsigned right = 0;
    calculateLeftThreshold(&left, &right);
    QRect dirty;
    // Bar heights don't shrink with the index, so the first and last rectangles together enclose
    // the bars between.
    if (m_maxValue > 0)
        dirty = barRect(left).united(barRect(right));
    // Painted at once; a view that is not shown paints everything when it is.
    if (!dirty.isEmpty())
        repaint(dirty);
    m_updateFlag = false;
}

// Going from 2 to 5, or back, with ten bars gives 2 to 5, both ends included. An unchanged value
// gives the full row, and indexes past the end are cut to the last bar, so 12 becomes 9.
void QXLevelIndicator::calculateLeftThreshold(unsigned* left, unsigned* right) const
{
    if (m_previousValue < m_value) {
        *left = m_previousValue;
        *right = m_value;
    } else if (m_value < m_previousValue) {
        *left = m_value;
        *right = m_previousValue;
    } else {
        *left = 0;
        *right = m_maxValue;
    }
    if (m_maxValue > 0) {
        *left = std::min(*left, m_maxValue - 1);
        *right = std::min(*right, m_maxValue - 1);
    }
}

// Needs m_maxValue above 0, since m_maxValue - 1 is unsigned and would wrap.
QSize QXLevelIndicator::barSize(unsigned index, const QSize& size) const
{
    const double W = size.width();
    const double H = size.height();
    const bool stretch = m_scaleType == ScaleStretch;
    auto stretchedWidth = [&] {
        // Shares out what the gaps leave: 109 pixels for ten bars with gaps of 1 give (109 - 9) /
        // 10 = 10. A view too narrow gives 0 and takes the minimum width.
        const unsigned w = clampToUnsigned((W - double(m_maxValue - 1) * m_minSpaceBetweenBars) / m_maxValue);
        return w == 0 ? m_minBarWidth : w;
    };
    if (m_style == StyleRating) {
        // From half the view's height for the first bar to full height for the last; a single
        // bar is full height.
        const double share = m_maxValue > 1 ? double(index) * H / double(m_maxValue - 1) : H;
        // At H = 20 with five bars the heights are 10, 12, 15, 17 and 20, fractions dropped.
        const unsigned h = clampToUnsigned((share + H) * 0.5);
        const unsigned w = stretch ? stretchedWidth() : clampToUnsigned(std::floor(0.75 * H) * m_k);
        return QSize(int(w), int(h));
    }
    unsigned w;
    if (stretch) {
        w = stretchedWidth();
    } else {
        w = clampToUnsigned(H * m_k);
        w = std::max(w, m_minBarWidth);
    }
    return QSize(int(w), int(H));
}

QRect QXLevelIndicator::barRect(unsigned index) const
{
    // Bars stand on the bottom edge, left to right.
    int x = 0;
    for (unsigned i = 0; i < index; ++i)
        x += barSize(i, size()).width() + int(m_minSpaceBetweenBars);
    const QSize s = barSize(index, size());
    return QRect(x, height() - s.height(), s.width(), s.height());
}

void QXLevelIndicator::drawLevelBarInRect(QPainter& painter, const QRect& rect, bool selected)
{
    const QPixmap& image = selected ? m_selectedImage : m_greyImage;
    if (!image.isNull())
        painter.drawPixmap(rect, image, image.rect());
}

void QXLevelIndicator::render(QPainter& painter, const QRect& rect, bool rating)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (m_scaleType != ScaleAspect && m_scaleType != ScaleStretch)
        QX_THROW("Incorrect scale type for level indicator");
    unsigned left = 0;
    unsigned right = 0;
    calculateLeftThreshold(&left, &right);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    int x = 0;
    for (unsigned i = 0; i < m_maxValue; ++i) {
        const QSize s = barSize(i, rect.size());
        if (!m_updateFlag || (left <= i && i <= right)) {
            // Rating bars rise from the bottom edge.
            const QRect bar(rect.x() + x, rect.y() + (rating ? rect.height() - s.height() : 0), s.width(), s.height());
            drawLevelBarInRect(painter, bar, i < m_value);
            m_lastDrawn.append({i, bar, i < m_value});
        }
        // Skipped bars still move x, so the ones drawn land in the same place as in a full paint.
        x += s.width() + int(m_minSpaceBetweenBars);
    }
    // What lies right of the last bar stays clear: the parent's background shows there.
}

void QXLevelIndicator::drawRect(QPainter& painter, const QRect& rect)
{
    m_lastDrawn.clear();
    if (m_style == StyleDiscrete) {
        render(painter, rect, false);
    } else if (m_style == StyleRating) {
        render(painter, rect, true);
    } else {
        painter.fillRect(rect, Qt::red);
    }
}

void QXLevelIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    try {
        drawRect(painter, rect());
    } catch (const corvilo::QXException& e) {
        // Nothing may leave a paint event; the text was printed when thrown.
        (void)e;
    }
}
