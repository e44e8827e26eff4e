#pragma once

#include <stdexcept>

namespace tolvik::production {

// What every chip of the run would fail on, found before any port is touched: a serial
// file or a log that cannot be used, a serial number that cannot be written into the
// image, a job whose firmware file changed. One line; the exit status is 3.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tolvik::production
