#pragma once

namespace tolvik {

// The operations a front end can run: one button of the window each, the write cycle of
// the command line, and the comparison of the chip with the file that the command line
// and the window's image view run.
enum class OperationId {
    Read,
    Save,
    CpuSearch,
    Erase,
    BlankCheck,
    Program,
    Verify,
    Auto,
    Lock1,
    Lock2,
    Lock3,
    FuseProgramming,
    Write,
    Compare,
};

}  // namespace tolvik
