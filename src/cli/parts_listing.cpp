/*
 * Prints a part store's records, or its counts per job, as JSON lines, CSV or aligned text.
 * ListParts opens the store, lets the summary flag choose between the two printers, and turns a
 * StoreError from opening or reading into a message and an exit code. The printers write rows to
 * the stream they are given and leave error handling and the last flush to ListParts.
 */
#include "cli/parts_listing.h"

#include "production/exit_codes.h"
#include "production/part_record_text.h"
#include "production/part_store.h"
#include "production/run_report.h"

namespace tolvik::cli {

namespace {

using namespace tolvik::production;

void ListRecords(PartStore& store, const Options& options, std::FILE* out) {
    PartQuery query;
    query.serial = options.serialNumber;
    query.job = options.jobHash;
    const std::vector<PartRecord> records = store.list(query);
    if (options.csv) std::fprintf(out, "%s\n", PartRecordCsvHeader().c_str());
    for (const PartRecord& record : records) {
        if (options.json) {
            std::fprintf(out, "%s\n", PartRecordJson(record).c_str());
        } else if (options.csv) {
            std::fprintf(out, "%s\n", PartRecordCsv(record).c_str());
        } else {
            const std::string serial = record.serial ? std::to_string(*record.serial) : "-";
            // The widths are minimums: a longer value pushes the rest of its line along and is not
            // cut.
            std::fprintf(out, "%-6lld %-9s %-20s %-12s %-14s %-10s %-8s %s%s\n", (long long)record.id,
                         PartStateName(record.state), serial.c_str(), record.station.c_str(), record.port.c_str(),
                         record.chip.c_str(), record.command.c_str(), record.reservedAt.c_str(),
                         record.failedStep.empty() ? "" : ("  failed at " + record.failedStep).c_str());
        }
    }
}

void ListSummary(PartStore& store, const Options& options, std::FILE* out) {
    for (const JobCounts& counts : store.summary()) {
        // The job filter is applied here, since summary() takes none; an empty hash lets every job
        // through.
        if (!options.jobHash.empty() && counts.job != options.jobHash) continue;
        // Voided and reserved parts are no verdicts and stay out of the yield: 47 passed and 3
        // failed give 94.0 %, whatever else is counted. With nothing judged, the yield is 0 and no
        // division takes place.
        const std::uint64_t judged = counts.passed + counts.failed;
        if (options.json) {
            std::fprintf(out, "{\"job\":%s,\"passed\":%llu,\"failed\":%llu,\"voided\":%llu,\"reserved\":%llu}\n",
                         JsonString(counts.job).c_str(), (unsigned long long)counts.passed,
                         (unsigned long long)counts.failed, (unsigned long long)counts.voided,
                         (unsigned long long)counts.reserved);
        } else if (options.csv) {
            std::fprintf(out, "%s,%llu,%llu,%llu,%llu\n", counts.job.c_str(), (unsigned long long)counts.passed,
                         (unsigned long long)counts.failed, (unsigned long long)counts.voided,
                         (unsigned long long)counts.reserved);
        } else {
            const double yield = judged ? 100.0 * double(counts.passed) / double(judged) : 0.0;
            std::fprintf(out, "job %s: %llu passed, %llu failed, %llu voided, %llu reserved (yield %.1f %%)\n",
                         counts.job.c_str(), (unsigned long long)counts.passed, (unsigned long long)counts.failed,
                         (unsigned long long)counts.voided, (unsigned long long)counts.reserved, yield);
        }
    }
}

}  // namespace

int ListParts(const Options& options, std::FILE* out, std::FILE* err) {
    try {
        const std::unique_ptr<PartStore> store = PartStore::open(options.store);
        // The order of these names must match the columns ListSummary prints.
        if (options.csv && options.summary) std::fprintf(out, "job,passed,failed,voided,reserved\n");
        if (options.summary) ListSummary(*store, options, out);
        else ListRecords(*store, options, out);
    } catch (const StoreError& error) {
        std::fprintf(err, "tolvik-cli: %s\n", error.what());
        return kExitSetup;
    }
    // Buffered rows may fail to be written only at this point, for example on a full disk, and
    // that changes the exit code too.
    return std::fflush(out) == 0 ? kExitSuccess : kExitSetup;
}

}  // namespace tolvik::cli
