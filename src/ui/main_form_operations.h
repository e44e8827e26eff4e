#pragma once

#include <optional>
#include <string>

#include "operations/operations_window.h"

class QAbstractButton;

namespace tolvik {

class FileDialogs;
class TMainForm;

// The main window as the device operations see it: each of their words put into the
// window's controls. The window owns one and hands it to the operations in their context.
class MainFormOperations : public OperationsWindow {
public:
    MainFormOperations(TMainForm& form, Messages& messages, FileDialogs& files);

    // Messages
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    // OperationsWindow
    void setStatusHeading(const std::string& heading) override;
    void appendStatusLine(const std::string& line) override;
    std::string chosenPort() const override;
    std::string loadedFile() const override;
    int chosenChip() const override;
    int chosenAlgorithm() const override;
    FuseChoice fuseChoice() const override;
    void selectChip(int chip) override;
    void selectAlgorithm(int algorithm) override;
    void nameSecondFuse(const std::string& name) override;
    void showFuseStatus(const std::string& text) override;
    void showFamilyControls(const FamilyControls& controls) override;
    bool isOffered(OperationId operation) const override;
    void setOffered(OperationId operation, bool offered) override;
    void showProgress() override;
    void setProgressCaption(const std::string& caption) override;
    void setProgressMax(int maximum) override;
    void setProgress(int progress) override;
    void closeProgress() override;
    void pumpEvents() override;
    std::optional<std::string> chooseSaveFile() override;
    void beep() override;

private:
    QAbstractButton* buttonOf(OperationId operation) const;

    TMainForm& m_form;
    Messages& m_messages;
    FileDialogs& m_files;
};

}  // namespace tolvik
