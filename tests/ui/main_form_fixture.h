#pragma once

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/platform_error.h"
#include "support/recording_messages.h"
#include "ui/file_dialogs.h"
#include "ui/main_form_observer.h"
#include "ui/tolvikmain.h"

namespace tolvik::test {

// Answers the open and save dialogs from queues; an empty queue cancels.
class ScriptedFileDialogs : public FileDialogs {
public:
    std::optional<std::string> openHexFile() override {
        if (failOpen) throw PlatformError("open dialog failed");
        return take(opens);
    }
    std::optional<std::string> saveHexFile() override { return take(saves); }
    std::optional<std::string> openJobFile() override { return take(jobs); }

    std::deque<std::optional<std::string>> opens;
    std::deque<std::optional<std::string>> saves;
    std::deque<std::optional<std::string>> jobs;
    bool failOpen = false;

private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& queue) {
        if (queue.empty()) return std::nullopt;
        auto answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

class RecordingErrors : public ErrorBox {
public:
    void showError(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// A main window whose boxes and dialogs are answered by the test.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : form(std::make_unique<TMainForm>(MainFormParts{&messages, &files, &errors, nullptr})) {}

    // Picks an entry of a drop-down list as the user does: the selection changes, then the
    // list reports the choice.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    RecordingMessages messages;
    ScriptedFileDialogs files;
    RecordingErrors errors;
    std::unique_ptr<TMainForm> form;
};

}  // namespace tolvik::test
