#pragma once

namespace tolvik {

// Makes the program's own top-level windows (the image view, the production window)
// known to screen readers as windows: a plain QWidget is exposed as a client area
// ("filler" over AT-SPI), which no reader lists among the windows. Once per program;
// each window's constructor calls it.
void ExposeOwnWindowsAsWindows();

}  // namespace tolvik
