#include "golden/cli_cases.h"

#include <filesystem>
#include <initializer_list>

namespace tolvik::test {

namespace {

using Args = std::vector<std::string>;

// A firmware file and how the command line is told about it.
struct Firmware {
    std::string tag;    // in the case's name
    std::string file;   // the FILE argument ("-" for standard input)
    Args options;       // --format, --offset
    std::string input;  // standard input's file
    std::string chip = "AT89C2051";
};

Firmware File(const std::string& file, std::string chip = "AT89C2051") {
    std::string tag = file;
    for (char& c : tag)
        if (c == '.') c = '_';
    return {tag, file, {}, {}, std::move(chip)};
}

// The files today's checks take, each in every way the line sees it: Intel HEX with its
// odd but well-formed corners, the other formats, and standard input.
std::vector<Firmware> AcceptedFiles() {
    std::vector<Firmware> files;
    for (const char* file :
         {"plain.hex", "lower_case.hex", "blank_after_end.hex", "base_records.hex", "start_records.hex", "lf_only.hex",
          "cr_only.hex", "sub_after_end.hex", "gaps.hex", "last_bytes.hex", "s1.s19", "s2.s28", "s3.s37"})
        files.push_back(File(file));
    files.push_back({"offset_bin", "offset.bin", {"--offset", "0x100"}, {}, "AT89C2051"});
    // Compiled by the build where avr-gcc is there.
    if (std::filesystem::exists(std::filesystem::path(TOLVIK_GOLDEN_BUILT_DIR) / "avr_counter.elf"))
        files.push_back(File("avr_counter.elf", "AT90S2313"));
    files.push_back({"stdin_hex", "-", {}, "plain.hex", "AT89C2051"});
    files.push_back({"stdin_srec", "-", {"--format", "srec"}, "s1.s19", "AT89C2051"});
    return files;
}

// The files today's checks refuse, which --lenient sends as the window does.
std::vector<Firmware> RefusedFiles() {
    std::vector<Firmware> files;
    for (const char* file : {"bad_address.hex", "short_line.hex", "long_line.hex", "stray_line.hex",
                             "two_stray_lines.hex", "after_end.hex", "wrap.hex"})
        files.push_back(File(file));
    return files;
}

CliRun Run(Args args, std::string input = {}, std::string output = {}) {
    args.insert(args.begin(), {"--port", "{port}"});
    return {std::move(args), std::move(input), std::move(output)};
}

// `command` FILE on `firmware`'s chip, with `extra` options before the command.
CliRun FileRun(const Firmware& firmware, const std::string& command, const Args& extra = {}) {
    Args args{"--chip", firmware.chip};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), firmware.options.begin(), firmware.options.end());
    args.insert(args.end(), {command, firmware.file});
    return Run(args, firmware.input);
}

CliCase Case(std::string name, ProgrammerSetup programmer, std::vector<CliRun> runs) {
    return {std::move(name), {std::move(programmer)}, std::move(runs)};
}

ProgrammerSetup Chip(std::string chip, std::vector<std::string> faults = {}, std::string load = {}) {
    return {std::move(chip), std::move(faults), std::move(load)};
}

// program, verify (of what program wrote), write and auto, each on a fresh chip.
void AddTransfers(std::vector<CliCase>& cases, const Firmware& f, const std::string& prefix, const Args& extra) {
    const ProgrammerSetup chip = Chip(f.chip);
    cases.push_back(Case("program_" + prefix + f.tag, chip, {FileRun(f, "program", extra)}));
    cases.push_back(
        Case("verify_" + prefix + f.tag, chip, {FileRun(f, "program", extra), FileRun(f, "verify", extra)}));
    cases.push_back(Case("write_" + prefix + f.tag, chip, {FileRun(f, "write", extra)}));
    cases.push_back(Case("auto_" + prefix + f.tag, chip, {FileRun(f, "auto", extra)}));
}

// The chip's own commands, for a chip of each family: read in every format and to standard
// output, erase, blank check, each lock level, the fuses, the search and --detect.
void AddChipCommands(std::vector<CliCase>& cases, const std::string& chip, std::vector<Args> fuses) {
    const ProgrammerSetup loaded = Chip(chip, {}, "plain.hex");
    const Args chosen{"--chip", chip};
    auto with = [&](Args args) {
        args.insert(args.begin(), chosen.begin(), chosen.end());
        return args;
    };
    cases.push_back(Case("read_hex_" + chip, loaded, {Run(with({"read", "chip.hex"}), {}, "chip.hex")}));
    cases.push_back(Case("read_srec_" + chip, loaded, {Run(with({"read", "chip.s19"}), {}, "chip.s19")}));
    cases.push_back(Case("read_bin_" + chip, loaded, {Run(with({"read", "chip.bin"}), {}, "chip.bin")}));
    cases.push_back(Case("read_stdout_" + chip, loaded, {Run(with({"read", "-"}))}));
    cases.push_back(Case("erase_blank_" + chip, loaded, {Run(with({"erase"})), Run(with({"blank"}))}));
    for (const char* level : {"1", "2", "3"})
        cases.push_back(Case("lock_" + std::string(level) + "_" + chip, Chip(chip), {Run(with({"lock", level}))}));
    std::vector<CliRun> fuseRuns;
    for (Args& fuse : fuses) {
        fuse.insert(fuse.begin(), "fuse");
        fuseRuns.push_back(Run(with(fuse)));
        fuseRuns.push_back(Run({"search"}));
    }
    cases.push_back(Case("fuse_" + chip, Chip(chip), fuseRuns));
    cases.push_back(Case("search_" + chip, Chip(chip), {Run({"search"})}));
    cases.push_back(
        Case("detect_" + chip, Chip(chip), {Run({"--detect", "program", "plain.hex"}), Run({"--detect", "erase"})}));
}

std::vector<CliCase> AllCases() {
    std::vector<CliCase> cases;
    for (const Firmware& f : AcceptedFiles()) AddTransfers(cases, f, "", {});
    for (const Firmware& f : RefusedFiles()) {
        cases.push_back(Case("refused_" + f.tag, Chip(f.chip), {FileRun(f, "program"), FileRun(f, "verify")}));
        AddTransfers(cases, f, "lenient_", {"--lenient"});
    }

    AddChipCommands(cases, "AT89C2051", {{"--spi", "ena"}});
    AddChipCommands(cases, "AT89C52", {{"--spi", "ena"}});
    AddChipCommands(cases, "AT89S8252", {{"--spi", "dis"}, {"--spi", "ena"}});
    AddChipCommands(cases, "AT90S2313", {{"--spi", "dis", "--second", "ena"}, {"--spi", "ena", "--second", "dis"}});
    AddChipCommands(cases, "AT90S1200", {{"--spi", "dis"}, {"--spi", "ena", "--second", "ena"}});

    // The generic entry: the family of the chip before it, the end of the End Buffer list.
    cases.push_back(
        Case("blank_generic_end_buffer", Chip("AT89C52"),
             {Run({"--chip", "AT89C52", "--chip", "ATXXXXXX", "--end-buffer", "0FFF", "blank"}),
              Run({"--chip", "AT89C52", "--chip", "ATXXXXXX", "--end-buffer", "07FF", "program", "plain.hex"})}));

    // Failures that name the file's address and line, or the address alone for converted data.
    const Firmware plain = File("plain.hex"), gaps = File("gaps.hex"), s2 = File("s2.s28");
    cases.push_back(Case("verify_mismatch_plain_hex", Chip("AT89C2051", {"verify-mismatch=0013"}),
                         {FileRun(plain, "program"), FileRun(plain, "verify")}));
    cases.push_back(Case("verify_mismatch_gaps_hex", Chip("AT89C2051", {"verify-mismatch=0203"}),
                         {FileRun(gaps, "program"), FileRun(gaps, "verify")}));
    cases.push_back(Case("verify_mismatch_s2_s28", Chip("AT89C2051", {"verify-mismatch=0045"}),
                         {FileRun(s2, "program"), FileRun(s2, "verify")}));
    cases.push_back(
        Case("auto_verify_mismatch_plain_hex", Chip("AT89C2051", {"verify-mismatch=0021"}), {FileRun(plain, "auto")}));
    // The signature check takes 4 reply characters, the first record 43, the second's
    // ready and four bytes 18 more: the fifth byte of line 2 (0014H) is not acknowledged.
    cases.push_back(
        Case("program_unacknowledged_plain_hex", Chip("AT89C2051", {"silent-after=65"}), {FileRun(plain, "program")}));
    cases.push_back(
        Case("program_unacknowledged_s2_s28", Chip("AT89C2051", {"silent-after=65"}), {FileRun(s2, "program")}));
    cases.push_back(Case("write_erase_nak_plain_hex", Chip("AT89C2051", {"erase-nak"}), {FileRun(plain, "write")}));
    cases.push_back(Case("auto_erase_nak_plain_hex", Chip("AT89C2051", {"erase-nak"}), {FileRun(plain, "auto")}));
    cases.push_back(Case("program_wrong_chip", Chip("AT89C52"), {FileRun(plain, "program")}));

    // The chip read back and compared: by compare, on a chip that holds the file and on a
    // fresh one, and after a verify that failed (--diff).
    cases.push_back(Case("compare_plain_hex", Chip("AT89C2051", {}, "plain.hex"), {FileRun(plain, "compare")}));
    cases.push_back(Case("compare_erased_plain_hex", Chip("AT89C2051"), {FileRun(plain, "compare", {"--json"})}));
    cases.push_back(Case("verify_diff_mismatch_plain_hex", Chip("AT89C2051", {"verify-mismatch=0013"}, "plain.hex"),
                         {FileRun(plain, "verify", {"--diff"})}));

    // A few in JSON.
    const Args json{"--json"};
    cases.push_back(Case("json_program_plain_hex", Chip("AT89C2051"), {FileRun(plain, "program", json)}));
    cases.push_back(Case("json_verify_mismatch_plain_hex", Chip("AT89C2051", {"verify-mismatch=0013"}),
                         {FileRun(plain, "program", json), FileRun(plain, "verify", json)}));
    cases.push_back(
        Case("json_write_erase_nak_plain_hex", Chip("AT89C2051", {"erase-nak"}), {FileRun(plain, "write", json)}));
    cases.push_back(Case("json_auto_s1_s19", Chip("AT89C2051"), {FileRun(File("s1.s19"), "auto", json)}));
    cases.push_back(
        Case("json_refused_after_end_hex", Chip("AT89C2051"), {FileRun(File("after_end.hex"), "program", json)}));
    cases.push_back(Case("json_read_AT89C2051", Chip("AT89C2051", {}, "plain.hex"),
                         {Run({"--json", "--chip", "AT89C2051", "read", "chip.hex"}, {}, "chip.hex")}));
    cases.push_back(Case("json_search_AT90S2313", Chip("AT90S2313"), {Run({"--json", "search"})}));

    // A gang of two, for a file and for standard input; one port failing.
    const ProgrammerSetup a = Chip("AT89C2051");
    auto gang = [](Args args, std::string input = {}) {
        args.insert(args.begin(), {"--ports", "{ports}", "--chip", "AT89C2051"});
        return CliRun{std::move(args), std::move(input), {}};
    };
    cases.push_back({"gang_program_plain_hex", {a, a}, {gang({"program", "plain.hex"})}});
    cases.push_back({"gang_program_stdin_hex", {a, a}, {gang({"program", "-"}, "plain.hex")}});
    cases.push_back({"gang_write_stdin_srec", {a, a}, {gang({"--format", "srec", "write", "-"}, "s1.s19")}});
    cases.push_back(
        {"gang_write_erase_nak_second", {a, Chip("AT89C2051", {"erase-nak"})}, {gang({"write", "plain.hex"})}});
    cases.push_back({"gang_json_program_plain_hex", {a, a}, {gang({"--json", "program", "plain.hex"})}});
    return cases;
}

}  // namespace

const std::vector<CliCase>& CliCases() {
    static const std::vector<CliCase> cases = AllCases();
    return cases;
}

}  // namespace tolvik::test
