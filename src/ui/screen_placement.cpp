#include "ui/screen_placement.h"

#include <algorithm>
#include <vector>

namespace tolvik {

namespace {

constexpr int kGap = 8;

long long Overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : (long long)both.width() * both.height();
}

// `frame` moved onto `available` as far as its size allows, its top left kept visible.
QPoint Clamped(QRect frame, const QRect& available) {
    frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
    return frame.topLeft();
}

}  // namespace

QPoint PlaceBesideIn(const QSize& size, const QRect& main, const QRect& avoid, const QRect& available) {
    // Beside the main window first, in order of preference; then, where none of those has
    // room, against the edges of the screen and of the dialog, where what room there is lies.
    std::vector<QPoint> candidates = {{main.right() + 1 + kGap, main.top()},
                                      {main.left() - kGap - size.width(), main.top()},
                                      {main.left(), main.bottom() + 1 + kGap},
                                      {main.left(), main.top() - kGap - size.height()}};
    const int xs[] = {main.left(), available.left(), available.right() + 1 - size.width(), avoid.right() + 1 + kGap,
                      avoid.left() - kGap - size.width()};
    const int ys[] = {main.top(), available.top(), available.bottom() + 1 - size.height(), avoid.bottom() + 1 + kGap,
                      avoid.top() - kGap - size.height()};
    for (const int y : ys)
        for (const int x : xs) candidates.emplace_back(x, y);
    QPoint best;
    long long bestAvoid = -1, bestMain = -1;
    for (const QPoint& candidate : candidates) {
        const QPoint at = Clamped(QRect(candidate, size), available);
        const QRect frame(at, size);
        const long long overAvoid = avoid.isEmpty() ? 0 : Overlap(frame, avoid);
        const long long overMain = Overlap(frame, main);
        if (bestAvoid < 0 || overAvoid < bestAvoid || (overAvoid == bestAvoid && overMain < bestMain)) {
            best = at;
            bestAvoid = overAvoid;
            bestMain = overMain;
        }
    }
    return best;
}

void PlaceBeside(QWidget& window, const QWidget& main, const QWidget* avoid) {
    QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect avoided;
    if (avoid) {
        avoided = avoid->frameGeometry();
        // Never shown yet: it will show at the centre of the screen.
        if (!avoid->isVisible() && !avoid->testAttribute(Qt::WA_Moved)) avoided.moveCenter(available.center());
    }
    // The frame's size once shown; a window not shown yet has no frame, and its margins
    // are those of the main window's.
    QSize size = window.frameGeometry().size();
    if (!window.isVisible()) size += main.frameGeometry().size() - main.geometry().size();
    const QPoint frameAt = PlaceBesideIn(size, main.frameGeometry(), avoided, available);
    window.move(frameAt);
}

}  // namespace tolvik
