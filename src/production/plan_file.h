#pragma once

#include <string>

#include "production/production_plan.h"

namespace tolvik::production {

// The written form of a whole plan: the job file's TOML with every key a plan has, which a
// gang hands each of its ports (its port given beside it). A job file is the part of it
// that people write by hand (job_file.h); this form takes every command, the chip list as
// given, the dry run and the ports' own settings, and numbers to 2^64-1 as decimal texts.
//
//     command = "lock"                 # any command; level = 2 for lock
//     chips = ["AT89C52", "ATXXXXXX"]  # or detect = true
//     end_buffer = "07FF"
//     signature_check = false
//     [firmware]  file, sha256, format, offset, input_name, lenient, any_machine, record_size
//     [serial]    address, length, format, file, start, step, reuse, over, number, counter
//     [records]   log, store, station
//     [fuse]      spi, second                (the fuse command's)
//     [fuses]     spi, second                (a job's, after the command)
//     auto_lock, dry_run, diff, force, json, quiet, verbose, record_json
std::string PlanText(const ProductionPlan& plan);

// The plan PlanText wrote into the file at `path`, with the ports of `given`. Throws
// SetupError naming the file and the key for anything it does not take.
ProductionPlan ReadPlanFile(const std::string& path, const ProductionPlan& given);

}  // namespace tolvik::production
