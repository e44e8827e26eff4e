#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "production/part_store.h"
#include "production/production_plan.h"
#include "production/run_setup.h"

namespace tolvik::production {

// Where a production line stands between two chips, for a front end that shows it: the
// number the next chip would take, the counts of the job's records and its last records.
// Read afresh each time, from the serial file or the store, so that the chips other
// stations and command lines programmed on the same line count too.
struct LineStanding {
    std::optional<std::uint64_t> nextNumber;  // nothing when the run writes none, or none is left
    JobCounts counts;                         // of this job's records in the store
    std::vector<PartRecord> lastRecords;      // this job's, newest first
};

// `last`: how many of the newest records to give. Throws SetupError when the store or the
// serial file cannot be read.
LineStanding StandingOf(const ProductionPlan& plan, RunSetup& setup, std::size_t last);

// The counter the store gives a run's numbers from, as the run itself makes it.
CounterChoice CounterOf(const SerialPlan& serial);

// Asks the chip's run that is going on in this process (RunOneChip) to stop as Ctrl-C
// stops it: its operation cancels, and no later step starts. No signal is sent; nothing
// happens when no chip's run goes on. For a window's Stop.
void CancelRunningChip();

}  // namespace tolvik::production
