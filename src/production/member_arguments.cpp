#include "production/member_arguments.h"

#include <string_view>

#include "device/chip_table.h"

namespace tolvik::production {

namespace {

std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

void Add(std::vector<std::string>& arguments, const char* option, const std::string& value) {
    arguments.push_back(option);
    arguments.push_back(value);
}

void AddSerial(std::vector<std::string>& arguments, const SerialPlan& serial) {
    Add(arguments, "--serial", SerialPlacementText(serial.placement));
    if (!serial.file.empty()) Add(arguments, "--serial-file", serial.file);
    if (serial.start) Add(arguments, "--serial-start", std::to_string(*serial.start));
    if (serial.step != 1) Add(arguments, "--serial-step", std::to_string(serial.step));
    if (!serial.counter.empty()) Add(arguments, "--serial-counter", serial.counter);
    if (serial.reuse) arguments.push_back("--serial-reuse");
    if (serial.over) arguments.push_back("--serial-over");
    if (serial.number) Add(arguments, "--serial-number", std::to_string(*serial.number));
}

}  // namespace

std::vector<std::string> MemberArguments(const ProductionPlan& plan, const std::string& port) {
    std::vector<std::string> arguments{"--json", "--port", port};
    for (const int chip : plan.chip.chips) Add(arguments, "--chip", std::string(BuiltInChips().at(chip)->name));
    if (plan.chip.endBuffer) Add(arguments, "--end-buffer", Trimmed(EndBufferTexts[std::size_t(*plan.chip.endBuffer)]));
    if (plan.chip.detect) arguments.push_back("--detect");
    if (!plan.chip.signatureCheck) arguments.push_back("--no-signature-check");
    const FirmwarePlan& firmware = plan.firmware;
    if (firmware.lenient) arguments.push_back("--lenient");
    if (firmware.anyMachine) arguments.push_back("--any-machine");
    if (plan.diff) arguments.push_back("--diff");
    if (plan.dryRun) arguments.push_back("--dry-run");
    // The port's run is given every option it takes: its own defaults would add to them.
    arguments.push_back("--no-config");
    if (!firmware.inputName.empty()) Add(arguments, "--input-name", firmware.inputName);
    if (firmware.format) Add(arguments, "--format", std::string(FormatName(*firmware.format)));
    if (firmware.offset) Add(arguments, "--offset", std::to_string(*firmware.offset));
    if (plan.force) arguments.push_back("--force");
    if (plan.spiEnabled) Add(arguments, "--spi", *plan.spiEnabled ? "ena" : "dis");
    if (plan.secondEnabled) Add(arguments, "--second", *plan.secondEnabled ? "ena" : "dis");
    if (firmware.recordSize) Add(arguments, "--record-size", std::to_string(*firmware.recordSize));
    if (plan.serial) AddSerial(arguments, *plan.serial);
    if (plan.autoLock) Add(arguments, "--lock-level", std::to_string(*plan.autoLock));
    // Each port writes its own record, so that a gang whose parent dies loses none.
    if (!plan.dryRun) {
        if (!plan.records.log.empty()) Add(arguments, "--log", plan.records.log);
        if (!plan.records.store.empty()) Add(arguments, "--store", plan.records.store);
        if (!plan.records.station.empty()) Add(arguments, "--station", plan.records.station);
    }
    arguments.push_back("--record-json");
    arguments.push_back(CommandName(plan.command));
    // After "--" a file named like an option is still the file.
    arguments.push_back("--");
    if (!firmware.file.empty()) arguments.push_back(firmware.file);
    if (plan.command == Command::Lock) arguments.push_back(std::to_string(plan.lockLevel));
    return arguments;
}

}  // namespace tolvik::production
