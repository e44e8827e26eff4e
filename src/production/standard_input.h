#pragma once

namespace tolvik::production {

// A program started with its standard input closed (`tolvik-cli write - <&-`) would hand
// descriptor 0 to the first file it opens (Qt's own event descriptor, a port), and reading
// "standard input" would then read that. Called first thing in main, this notes that it
// was closed and puts /dev/null in its place, so that nothing else takes it.
void KeepStandardInputApart();

// Whether standard input was closed when the program started.
bool StandardInputWasClosed();

}  // namespace tolvik::production
