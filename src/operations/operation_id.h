#pragma once

namespace tolvik {

// The operations a front end can run: one button of the window each, and the write cycle
// of the command line.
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
};

}  // namespace tolvik
