#pragma once

#include <QString>
#include <QToolButton>

namespace tolvik {

// A push button with an optional small picture beside its caption and a greyed form of it
// while disabled. Tab reaches it and Space clicks it; a mouse click leaves the focus
// where it was. An "&" in the caption makes Alt with that letter click the button.
class SpeedButton : public QToolButton {
    Q_OBJECT

public:
    explicit SpeedButton(const QString& caption, QWidget* parent = nullptr);

    // Resource paths of the two SVG pictures; without `greyed` the style greys `normal`.
    void setGlyph(const QString& normal, const QString& greyed = {});
};

// Renders an SVG resource at `size` (device-independent pixels) without needing an
// image-format plugin at run time.
QPixmap RenderSvg(const QString& path, QSize size);

}  // namespace tolvik
