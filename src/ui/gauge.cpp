#include "ui/gauge.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace tolvik {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {}

void Gauge::setMinValue(int value) {
    m_min = std::min(value, m_max);
    m_progress = std::max(m_progress, m_min);
    update();
}

void Gauge::setMaxValue(int value) {
    m_max = std::max(value, m_min);
    m_progress = std::min(m_progress, m_max);
    update();
}

void Gauge::setProgress(int value) {
    m_progress = std::clamp(value, m_min, m_max);
    update();
}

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
    const std::int64_t span = std::int64_t(m_max) - m_min;
    const int filled = span == 0 ? 0 : int(inner.width() * (std::int64_t(m_progress) - m_min) / span);
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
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
