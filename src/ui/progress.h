#pragma once

#include <QDialog>

class QPushButton;

namespace tolvik {

class Gauge;
struct ProgrammerState;

// The progress dialog of the long transfers. Modeless: the transfer keeps running in its
// button handler and pumps events, and that is when Cancel is seen. Every close, whoever
// causes it, sets CancelRequested; closing only hides the dialog.
class TForm1 : public QDialog {
    Q_OBJECT

public:
    explicit TForm1(ProgrammerState& state, QWidget* parent = nullptr);

    Gauge* Gauge1;
    QPushButton* Button1;

    void Button1Click();

    // The transfer's own close at its end.
    void closeForm();

    // Escape ends up here as well, so that it counts as a close like any other.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormClose();

    ProgrammerState& m_state;
    bool m_placed = false;
};

}  // namespace tolvik
