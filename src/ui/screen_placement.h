#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace tolvik {

// Puts a window at the centre of the screen the first time it is shown; later showings
// leave it where the user moved it. `placed` is the window's own memory of that.
inline void CentreOnFirstShow(QWidget& window, bool& placed) {
    if (placed) return;
    placed = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Where a window of `size` goes beside `main` on a screen of `available`: to the right of
// `main` where the screen has room, else to its left, below or above it; where none has
// room, the place that covers the least of `avoid` first and of `main` next. `avoid` (the
// progress dialog, with its Cancel) may be empty. The result lies on the screen as far as
// the window's size allows.
QPoint PlaceBesideIn(const QSize& size, const QRect& main, const QRect& avoid, const QRect& available);

// Moves `window` beside `main` (PlaceBesideIn), keeping clear of `avoid` where it is shown
// or will show: the progress dialog shows at the centre of the screen the first time.
void PlaceBeside(QWidget& window, const QWidget& main, const QWidget* avoid);

}  // namespace tolvik
