#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/operations_window.h"

namespace tolvik::test {

// The window as the operations see it, in memory: a status log, box texts, selections,
// enabled states and a progress dialog. Everything the operations do to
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

    std::string text(TextBox box) const override {
        const auto it = texts.find(box);
        return it == texts.end() ? std::string() : it->second;
    }
    void setFuseboxText(const std::string& value) override { texts[TextBox::Fusebox] = value; }

    int cpuboxIndex() const override { return cpubox; }
    void setCpuboxIndex(int index) override { cpubox = index; }
    int algoIndex() const override { return algo; }
    void setAlgoIndex(int index) override { algo = index; }

    bool isEnabled(Control control) const override { return !disabled.contains(control); }
    void setEnabled(Control control, bool enabled) override {
        if (enabled)
            disabled.erase(control);
        else
            disabled[control] = true;
    }
    bool isChecked(Control control) const override { return checked.contains(control) && checked.at(control); }

    std::string groupBox1Caption() const override { return groupBox1; }
    void setGroupBox1Caption(const std::string& caption) override { groupBox1 = caption; }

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

    std::map<TextBox, std::string> texts;
    std::map<Control, bool> disabled;
    std::map<Control, bool> checked;
    int cpubox = -1;
    int algo = -1;
    std::string groupBox1 = "FSTRT";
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
