#pragma once

#include <string>

#include "production/production_plan.h"

namespace tolvik::production {

// A job file: what every chip of a production run gets, fixed beforehand so that an
// operator cannot get it wrong. TOML (read by toml++), for example:
//
//     chip = "AT89C2051"
//     command = "write"                  # write, auto or program
//     lock = 2                           # auto: the lock level it ends with
//     log = "production.csv"             # .csv or .jsonl
//
//     [firmware]
//     file = "build/firmware.hex"        # paths are from the job file's folder
//     sha256 = "9f86d081884c7d65..."     # the file must still have it, or nothing is sent
//     format = "hex"                     # optional, as --format; offset, record_size too
//
//     [serial]                           # optional, as --serial and --serial-file
//     address = 0x7F0
//     length = 4
//     format = "ascii"
//     file = "serials.txt"
//     start = 1000                       # step, reuse and over as their plan
//
//     [fuses]                            # optional: programmed once the command passed
//     spi = "ena"
//     second = "dis"
//
// A key the job does not know is refused, as is a value of the wrong kind: a typing error
// must not leave a setting out unnoticed.
//
// `given` is the plan of the command line (the ports, how the run is shown); the result is
// that plan with what the job at `path` names. Throws SetupError naming the file and the key.
ProductionPlan ApplyJob(const std::string& path, const ProductionPlan& given);

}  // namespace tolvik::production
