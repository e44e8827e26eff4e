#include "ui/gauge.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace tolvik {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {}

// A transfer moves the progress once per byte, and every byte is a round trip on the
// line: a repaint for each would cost more time than the line leaves between bytes. So
// the gauge is repainted only when what it shows, the bar or the percentage, changes.
void Gauge::changed(const Look& before) {
    if (look() != before) update();
}

void Gauge::setMinValue(int value) {
    const Look before = look();
    m_min = std::min(value, m_max);
    m_progress = std::max(m_progress, m_min);
    changed(before);
}

void Gauge::setMaxValue(int value) {
    const Look before = look();
    m_max = std::max(value, m_min);
    m_progress = std::min(m_progress, m_max);
    changed(before);
}

void Gauge::setProgress(int value) {
    const Look before = look();
    m_progress = std::clamp(value, m_min, m_max);
    changed(before);
}

int Gauge::filledWidth(int innerWidth) const {
    const std::int64_t span = std::int64_t(m_max) - m_min;
    return span == 0 ? 0 : int(innerWidth * (std::int64_t(m_progress) - m_min) / span);
}

Gauge::Look Gauge::look() const { return {filledWidth(rect().adjusted(1, 1, -1, -1).width()), percentDone()}; }

int Gauge::percentDone() const {
    const std::int64_t span = std::int64_t(m_max) - m_min;
    if (span == 0) return 0;
    return int(std::int64_t(100) * (std::int64_t(m_progress) - m_min) / span);
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect box = rect();
    const QRect inner = box.adjusted(1, 1, -1, -1);

    p.fillRect(box, Qt::white);
    const QRect bar(inner.left(), inner.top(), filledWidth(inner.width()), inner.height());
    p.fillRect(bar, QColor(0, 0, 255));

    // The text is white where it lies on the bar and black elsewhere, so it stays readable
    // wherever the bar ends.
    const QString text = QString::number(percentDone()) + QLatin1Char('%');
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
    p.save();
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
    p.restore();

    p.setPen(QColor(128, 128, 128));
    p.drawRect(box.adjusted(0, 0, -1, -1));
}

}  // namespace tolvik
