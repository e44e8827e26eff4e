#pragma once

#include <stdexcept>
#include <string>

namespace tolvik {

// A failure of the platform below the program: a port that is not open, an adapter
// that went away, a file that cannot be read or written. Nothing in the handlers catches
// it; it ends the running handler and reaches the window's one top-level handler, which
// shows what() in an error box.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tolvik
