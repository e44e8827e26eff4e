#pragma once

#include <string>

#include "operations/operation_observer.h"

class QAbstractButton;

namespace tolvik {

class TMainForm;

// What the device operations tell the window, put into its controls: the status log, the
// message boxes, the progress dialog and the operation's own button. The window owns one
// and hands it to the operations in their context; what an operation leaves the window
// showing afterwards (the chip found, its fuses) comes with its result instead.
class MainFormObserver : public OperationObserver {
public:
    MainFormObserver(TMainForm& form, Messages& messages);

    // Messages
    void showMessage(const std::string& text) override;
    void showDetailedMessage(const std::string& text, const std::string& detail) override;
    bool askYesNo(const std::string& text) override;

    // OperationObserver
    void statusHeading(const std::string& heading) override;
    void statusLine(const std::string& line) override;
    void progressBegin(const std::string& caption, int maximum) override;
    void progressStep(int progress) override;
    void progressEnd() override;
    void chipFound(const ChipEntry& chip, const std::string& fuseStatus) override;
    void running(OperationId operation, bool running) override;

    // The button that runs `operation`; nullptr for one the window has no button for.
    QAbstractButton* buttonOf(OperationId operation) const;

private:
    TMainForm& m_form;
    Messages& m_messages;
};

}  // namespace tolvik
