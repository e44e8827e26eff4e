#include "ui/accessible_windows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tolvik {

namespace {

QAccessibleInterface* OwnWindow(const QString& className, QObject* object) {
    if (className != QLatin1String("tolvik::ImageWindow") && className != QLatin1String("tolvik::ProductionWindow"))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

void ExposeOwnWindowsAsWindows() {
    static const bool installed = [] {
        QAccessible::installFactory(OwnWindow);
        return true;
    }();
    (void)installed;
}

}  // namespace tolvik
