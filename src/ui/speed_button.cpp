#include "ui/speed_button.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tolvik {

SpeedButton::SpeedButton(const QString& caption, QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(false);
    setText(caption);  // QAbstractButton turns the "&" letter into an Alt shortcut
}

void SpeedButton::setGlyph(const QString& normal, const QString& greyed) {
    const QSize size(16, 16);
    QIcon icon;
    icon.addPixmap(RenderSvg(normal, size), QIcon::Normal);
    // Without a greyed form the style greys the picture itself.
    if (!greyed.isEmpty()) icon.addPixmap(RenderSvg(greyed, size), QIcon::Disabled);
    setIcon(icon);
    setIconSize(size);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

QPixmap RenderSvg(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace tolvik
