#pragma once

#include <QWidget>

#include <utility>

namespace tolvik {

// A horizontal progress gauge: a blue bar on white with the percentage done in the middle.
// The progress always lies within minimum..maximum: a value outside is clamped, and moving
// a bound past the progress drags the progress along.
class Gauge : public QWidget {
    Q_OBJECT

public:
    explicit Gauge(QWidget* parent = nullptr);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    int progress() const { return m_progress; }

    // A maximum below the minimum is taken as the minimum, and the other way round.
    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);

    // Whole-number part of 100 * (progress - min) / (max - min); 0 when max equals min.
    int percentDone() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the gauge shows: the bar's width in pixels and the percentage.
    using Look = std::pair<int, int>;
    Look look() const;
    int filledWidth(int innerWidth) const;
    void changed(const Look& before);

    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};

}  // namespace tolvik
