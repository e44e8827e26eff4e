#pragma once

#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "operations/chip_choice.h"
#include "operations/operations_window.h"

namespace tolvik::test {

// The window as the operations see it, in memory: a status log, the choices, the
// operations offered and a progress dialog. Everything the operations do to
// it is also written to `events`, one short line each, so a test can check the order.
class FakeWindow : public OperationsWindow {
public:
    FakeWindow() : m_status{"status:"} {}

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

    void setStatusHeading(const std::string& heading) override {
        events.push_back("heading " + heading);
        m_status = {heading};
    }
    void appendStatusLine(const std::string& line) override {
        events.push_back("line " + line);
        m_status.push_back(line);
    }
    std::string statusLine(int index) const {
        return index >= 0 && index < static_cast<int>(m_status.size()) ? m_status[index] : std::string();
    }
    const std::vector<std::string>& status() const { return m_status; }
    void setStatus(std::vector<std::string> lines) { m_status = std::move(lines); }

    std::string chosenPort() const override { return port; }
    std::string loadedFile() const override { return file; }
    int chosenChip() const override { return cpubox; }
    int chosenAlgorithm() const override { return algo; }
    FuseChoice fuseChoice() const override { return fuses; }
    void selectChip(int index) override { cpubox = index; }
    void selectAlgorithm(int index) override { algo = index; }
    void nameSecondFuse(const std::string& name) override { secondFuse = name; }
    void showFuseStatus(const std::string& text) override { fuseStatus = text; }
    void showFamilyControls(const FamilyControls& controls) override {
        setOffered(OperationId::Lock3, controls.lock3);
        setOffered(OperationId::FuseProgramming, controls.spi);
        spiChoiceOffered = controls.spi;
        secondChoiceOffered = controls.secondFuse;
    }

    bool isOffered(OperationId operation) const override { return !withdrawn.contains(operation); }
    void setOffered(OperationId operation, bool offered) override {
        if (offered)
            withdrawn.erase(operation);
        else
            withdrawn.insert(operation);
    }

    void showProgress() override {
        events.push_back("progress show");
        progressShown = true;
    }
    void setProgressCaption(const std::string& caption) override { progressCaption = caption; }
    void setProgressMax(int maximum) override { progressMax = maximum; }
    void setProgress(int value) override { progress = value; }
    void closeProgress() override {
        events.push_back("progress close");
        progressShown = false;
        if (onCloseProgress)
            onCloseProgress();
    }

    void pumpEvents() override {
        events.push_back("pump");
        ++pumps;
        if (onPump)
            onPump();
    }

    std::optional<std::string> chooseSaveFile() override {
        events.push_back("save dialog");
        if (onSaveDialog)
            onSaveDialog();
        if (saveAnswers.empty())
            return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.erase(saveAnswers.begin());
        return answer;
    }

    void beep() override {
        events.push_back("beep");
        ++beeps;
    }

    std::string port;
    std::string file;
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
    std::vector<bool> answers;
    std::vector<std::optional<std::string>> saveAnswers;
    std::function<void(const std::string&)> onMessage;
    std::function<void()> onPump;
    std::function<void()> onCloseProgress;
    std::function<void()> onSaveDialog;

private:
    std::vector<std::string> m_status;
};

}  // namespace tolvik::test
