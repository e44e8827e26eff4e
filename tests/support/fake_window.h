#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/chip_table.h"
#include "operations/chip_choice.h"
#include "operations/operation_context.h"
#include "operations/operation_observer.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"
#include "support/fake_clock.h"

namespace tolvik::test {

// The window as the operations meet it, in memory: the choices a click turns into a
// request, a status log, the operations offered and a progress dialog, and what the
// results leave it showing. Everything the operations do to it is also written to
// `events`, one short line each (the clock's pumps too, once watch() is called), so a
// test can check the order.
class FakeWindow : public OperationObserver {
public:
    FakeWindow() : m_status{"status:"} {}

    // The clock's passes of the events show as "pump" in `events`, and run `onPump`.
    void watch(FakeClock& clock) {
        clock.onPump = [this] { pumpEvents(); };
    }

    // The request a click makes of the choices. The file is read now, as the window reads
    // it at each click; a path that cannot be read reads as a file not found.
    OperationRequest request() {
        OperationRequest r;
        r.port = port;
        r.chip = chips->at(cpubox);
        r.algorithm = AlgorithmAt(algo);
        r.fuses = fuses;
        r.lockLevel = isOffered(OperationId::Lock3) ? 3 : 2;
        r.save = [this] { return chooseSaveFile(); };
        r.loadedByteCount = loadedByteCount;
        r.endAddress = endAddress;
        if (!file.empty()) {
            std::ifstream in(file, std::ios::binary);
            r.firmware = in ? RecordSource::FromHexText(std::string(std::istreambuf_iterator<char>(in), {}))
                            : RecordSource::Unopened();
        }
        return r;
    }

    // A click: `run` with the request of the choices, and what its result shows.
    template <typename Run>
    OperationResult run(Run&& operation, OperationContext& context) {
        OperationResult result = operation(context, request());
        take(result);
        return result;
    }

    // What a result leaves the window showing: the settings of a chip choice or a search,
    // and a beep for a click refused because another exchange ran.
    void take(const OperationResult& result) {
        apply(result.settings);
        if (result.overlapped) {
            events.push_back("beep");
            ++beeps;
        }
    }

    void apply(const ChipSettings& settings) {
        if (settings.secondFuseName) secondFuse = *settings.secondFuseName;
        if (settings.chip) cpubox = chips->positionOf(*settings.chip);
        if (settings.fuseStatus) fuseStatus = *settings.fuseStatus;
        if (settings.controls) {
            setOffered(OperationId::Lock3, settings.controls->lock3);
            setOffered(OperationId::FuseProgramming, settings.controls->spi);
            spiChoiceOffered = settings.controls->spi;
            secondChoiceOffered = settings.controls->secondFuse;
        }
        if (settings.algorithm) algo = AlgorithmPosition(*settings.algorithm);
    }

    // A choice by hand in the chip list.
    void chooseChip(ProgrammerState& state, int position) {
        cpubox = position;
        apply(ChooseChip(state, chips->at(position), *chips));
    }

    void showMessage(const std::string& text) override {
        events.push_back("message " + text);
        messages.push_back(text);
        if (onMessage)
            onMessage(text);
    }
    bool askYesNo(const std::string& text) override {
        events.push_back("ask " + text);
        asked.push_back(text);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    void statusHeading(const std::string& heading) override {
        events.push_back("heading " + heading);
        m_status = {heading};
    }
    void statusLine(const std::string& line) override {
        events.push_back("line " + line);
        m_status.push_back(line);
    }
    std::string statusLine(int index) const {
        return index >= 0 && index < static_cast<int>(m_status.size()) ? m_status[index] : std::string();
    }
    const std::vector<std::string>& status() const { return m_status; }
    void setStatus(std::vector<std::string> lines) { m_status = std::move(lines); }

    void progressBegin(const std::string& caption, int maximum) override {
        events.push_back("progress show");
        progressShown = true;
        progressCaption = caption;
        progressMax = maximum;
    }
    void progressStep(int value) override { progress = value; }
    void progressEnd() override {
        events.push_back("progress close");
        progressShown = false;
        if (onCloseProgress)
            onCloseProgress();
    }

    void chipFound(const ChipEntry& chip, const std::string& fuse) override {
        events.push_back("chip " + std::string(chip.name));
        found.push_back(std::string(chip.name) + (fuse.empty() ? "" : " " + fuse));
    }

    void running(OperationId operation, bool isRunning) override { setOffered(operation, !isRunning); }

    bool isOffered(OperationId operation) const { return !withdrawn.contains(operation); }
    void setOffered(OperationId operation, bool offered) {
        if (offered)
            withdrawn.erase(operation);
        else
            withdrawn.insert(operation);
    }

    void pumpEvents() {
        events.push_back("pump");
        ++pumps;
        if (onPump)
            onPump();
    }

    std::optional<std::string> chooseSaveFile() {
        events.push_back("save dialog");
        if (onSaveDialog)
            onSaveDialog();
        if (saveAnswers.empty())
            return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.erase(saveAnswers.begin());
        return answer;
    }

    const ChipTable* chips = &BuiltInChips();
    std::string port;
    std::string file;
    std::uint16_t loadedByteCount = 0;        // what the last load counted, the gauge's maximum
    std::optional<std::int32_t> endAddress;   // the End Buffer choice
    int cpubox = -1;
    int algo = -1;
    FuseChoice fuses;
    std::string secondFuse = "FSTRT";
    std::string fuseStatus;
    std::set<OperationId> withdrawn;  // the operations not offered
    bool spiChoiceOffered = true;
    bool secondChoiceOffered = true;
    bool progressShown = false;
    std::string progressCaption;
    int progressMax = 100;
    int progress = 0;
    int pumps = 0;
    int beeps = 0;
    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::vector<std::string> asked;
    std::vector<std::string> found;  // the chips found, with their fuse status
    std::vector<bool> answers;
    std::vector<std::optional<std::string>> saveAnswers;
    std::function<void(const std::string&)> onMessage;
    std::function<void()> onPump;
    std::function<void()> onCloseProgress;
    std::function<void()> onSaveDialog;

private:
    std::vector<std::string> m_status;
};

// Hooks a fixture's window to its clock (FakeWindow::watch); declared after both.
struct PumpsSeenBy {
    PumpsSeenBy(FakeWindow& window, FakeClock& clock) { window.watch(clock); }
};

}  // namespace tolvik::test
