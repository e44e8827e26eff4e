// A station of a production line, as far as the part store sees one, for the tests that run
// several at once on one store:
//   part_store_worker LOCATION STATION COUNT   opens the store, waits for the end of its
//       standard input (so that all start together), then reserves and ends COUNT parts of
//       the counter "line" (from 1000), every third one failed, printing each number
//   part_store_worker LOCATION STATION hold    reserves one part, prints "ID SERIAL" and
//       waits to be killed
// A store failure is told on standard error, exit status 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "production/part_store.h"

using tolvik::production::CounterChoice;
using tolvik::production::PartRecord;
using tolvik::production::PartState;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: part_store_worker LOCATION STATION (COUNT | hold)\n");
        return 2;
    }
    const std::string mode = argv[3];
    try {
        auto store = tolvik::production::PartStore::open(argv[1]);
        PartRecord part;
        part.station = argv[2];
        part.command = "write";
        part.job = "worker-job";
        const CounterChoice counter{"line", 1000, 1};
        if (mode == "hold") {
            const PartRecord held = store->reserve(part, counter);
            std::printf("%lld %llu\n", static_cast<long long>(held.id),
                        static_cast<unsigned long long>(held.serial.value_or(0)));
            std::fflush(stdout);
            for (;;) ::pause();
        }
        char ignored[256];
        while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
        }
        const int count = std::atoi(mode.c_str());
        for (int i = 0; i < count; ++i) {
            const PartRecord reserved = store->reserve(part, counter);
            store->finish(reserved.id, {.state = i % 3 == 2 ? PartState::Failed : PartState::Passed, .seconds = 0.5});
            std::printf("%llu\n", static_cast<unsigned long long>(reserved.serial.value_or(0)));
        }
    } catch (const tolvik::production::StoreError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
