// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving a whole 64 KiB image: the largest file the program reads or writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "hexfile/hex_loader.h"
#include "hexfile/hex_record_reader.h"
#include "hexfile/hex_writer.h"

namespace tolvik {
namespace {

// Drops every message and answers yes to every question, so no timed loop ever waits for a user.
class SilentMessages : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// The generator has a fixed seed, so each call returns the same bytes and results can be compared
// between benchmarks and between runs.
std::unique_ptr<MemoryImage> RandomImage() {
    auto image = std::make_unique<MemoryImage>();
    std::mt19937 random(1);
    // The counter is wider than an address on purpose: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would never end.
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = random() & 0xFF;
    return image;
}

// The process id keeps two runs at once apart: process 4321 gets tolvik-bench-4321-load.hex for
// "load.hex".
std::string BenchPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("tolvik-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// The last address, not the size: 0x10000 would not fit in 16 bits.
constexpr std::uint16_t kWholeImage = 0xFFFF;

void BM_ScanText64KiB(benchmark::State& state) {
    const std::string text = HexFileText(*RandomImage(), kWholeImage);
    SilentMessages messages;
    for (auto _ : state) {
        // A scanner is used up by one pass over the text, so each iteration builds its own.
        HexRecordScanner scanner(messages, std::string_view(text));
        HexRecord record;
        std::size_t bytes = 0;
        while (scanner.next(record) == HexReadResult::Record) bytes += record.DataBytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    // The rate counts characters of HEX text, not the data bytes decoded from them.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanText64KiB)->Unit(benchmark::kMicrosecond);

void BM_Getfilehex64KiB(benchmark::State& state) {
    const std::string path = BenchPath("load.hex");
    // Written before the loop, so the timing covers loading alone.
    WriteHexFile(path, *RandomImage(), kWholeImage);
    auto image = std::make_unique<MemoryImage>();
    std::uint16_t count = 0;
    SilentMessages messages;
    for (auto _ : state) {
        Getfilehex(path, *image, count, messages);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_Getfilehex64KiB)->Unit(benchmark::kMicrosecond);

void BM_HexFileText64KiB(benchmark::State& state) {
    const auto image = RandomImage();
    for (auto _ : state) {
        // The string is built and freed in each iteration, so its allocation is part of the time.
        std::string text = HexFileText(*image, kWholeImage);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_HexFileText64KiB)->Unit(benchmark::kMicrosecond);

// With the sync to disk that makes a save safe; on tmpfs the sync costs next to nothing.
void BM_WriteHexFile64KiB(benchmark::State& state) {
    const std::string path = BenchPath("save.hex");
    const auto image = RandomImage();
    for (auto _ : state) WriteHexFile(path, *image, kWholeImage);
    // The size has to be read before the file is removed.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteHexFile64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvik
