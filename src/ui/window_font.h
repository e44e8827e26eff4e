#pragma once

#include <QFont>

namespace tolvik {

// The windows' font: "MS Sans Serif" at 11 pixels. Linux does not have it, so a sans of
// similar width is named after it for the font system to fall back on.
inline QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}

}  // namespace tolvik
