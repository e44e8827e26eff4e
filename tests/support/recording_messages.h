#pragma once

#include <deque>
#include <string>
#include <vector>

#include "device/messages.h"

namespace tolvik::test {

// Stands in for the window's modal boxes: keeps every text in the order shown, with the
// second line of each beside it in `details` (empty for a box of one line), and answers
// questions from a queue (Yes when the queue is empty).
class RecordingMessages : public Messages {
public:
    void showMessage(const std::string& text) override {
        shown.push_back(text);
        details.emplace_back();
    }
    void showDetailedMessage(const std::string& text, const std::string& detail) override {
        showMessage(text);
        details.back() = detail;
    }

    bool askYesNo(const std::string& text) override {
        asked.push_back(text);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> shown;
    std::vector<std::string> details;
    std::vector<std::string> asked;
    std::deque<bool> answers;
};

}  // namespace tolvik::test
