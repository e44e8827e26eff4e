/*
 * Works out the next serial number from the plan, the serial file or the store, and reads the
 * job's counts and newest records from the store alone. Without a store, the counts stay zero and
 * the record list empty.
 */
#include "production/line_standing.h"

#include "production/interrupt_notifier.h"
#include "production/serial_file.h"
#include "production/setup_error.h"

namespace tolvik::production {

// Whatever the plan leaves out keeps CounterChoice's own default: a plan with just step 5 counts
// on "default" from 1.
CounterChoice CounterOf(const SerialPlan& serial) {
    CounterChoice choice;
    if (!serial.counter.empty()) choice.name = serial.counter;
    if (serial.start) choice.start = *serial.start;
    choice.step = serial.step;
    return choice;
}

LineStanding StandingOf(const ProductionPlan& plan, RunSetup& setup, std::size_t last) {
    LineStanding standing;
    PartStore* store = setup.store();
    try {
        if (plan.serial) {
            // The first source that applies wins: a fixed number, then the serial file, then the
            // store's counter.
            if (plan.serial->number)
                standing.nextNumber = plan.serial->number;
            else if (!plan.serial->file.empty())
                standing.nextNumber = SerialFile(setup.serialFilePath(), plan.serial->start).peek();
            else if (store)
                // A counter not made yet starts where the run would make it.
                standing.nextNumber = store->peek(CounterOf(*plan.serial)).value_or(CounterOf(*plan.serial).start);
        }
        if (store) {
            standing.counts.job = setup.jobHash();
            for (const JobCounts& counts : store->summary())
                if (counts.job == setup.jobHash()) standing.counts = counts;
            PartQuery query;
            query.job = setup.jobHash();
            std::vector<PartRecord> records = store->list(query);
            // The store lists by id, so walking backwards yields the newest first.
            for (auto it = records.rbegin(); it != records.rend() && standing.lastRecords.size() < last; ++it)
                standing.lastRecords.push_back(*it);
        }
    } catch (const StoreError& error) {
        throw SetupError(error.what());
    }
    return standing;
}

void CancelRunningChip() {
    // The run's InterruptNotifier lives only while the chip's run goes on.
    InterruptNotifier::requestInterrupt();
}

}  // namespace tolvik::production
