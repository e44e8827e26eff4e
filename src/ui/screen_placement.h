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

}  // namespace tolvik
