/*
 * Turns each call of the device operations into a read or a change of the main window's Qt
 * widgets, and passes questions and messages on to Messages and the save dialog to FileDialogs. No
 * choice is cached here: the widgets hold the state, so a query gives what the window shows at
 * that moment. Text is std::string on the operations' side and QString on the widgets' side,
 * converted as UTF-8 at this boundary.
 */
#include "ui/main_form_operations.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "link/event_pass.h"
#include "operations/chip_choice.h"
#include "ui/file_dialogs.h"
#include "ui/gauge.h"
#include "ui/progress.h"
#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

namespace tolvik {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Keeps references only, so the form, the messages and the file dialogs must outlive this object.
MainFormOperations::MainFormOperations(TMainForm& form, Messages& messages, FileDialogs& files)
    : m_form(form), m_messages(messages), m_files(files) {}

void MainFormOperations::showMessage(const std::string& text) { m_messages.showMessage(text); }

bool MainFormOperations::askYesNo(const std::string& text) { return m_messages.askYesNo(text); }

// Replaces the whole status text, so a heading has to come before the lines that appendStatusLine
// puts under it.
void MainFormOperations::setStatusHeading(const std::string& heading) { m_form.status->setPlainText(Q(heading)); }

void MainFormOperations::appendStatusLine(const std::string& line) { m_form.status->appendPlainText(Q(line)); }

std::string MainFormOperations::chosenPort() const { return m_form.ComportBox->currentText().toStdString(); }

std::string MainFormOperations::loadedFile() const { return m_form.filebox->text().toStdString(); }

int MainFormOperations::chosenChip() const { return m_form.cpubox->currentIndex(); }

// An entry with empty text counts as no choice although it has an index: an empty entry at index 2
// gives -1, not 2.
int MainFormOperations::chosenAlgorithm() const {
    return m_form.Algo->currentText().isEmpty() ? -1 : m_form.Algo->currentIndex();
}

FuseChoice MainFormOperations::fuseChoice() const {
    // Each pair's "Ena" button; its partner is checked whenever it is not.
    return FuseChoice{m_form.RadioButton1->isChecked(), m_form.RadioButton3->isChecked()};
}

void MainFormOperations::selectChip(int chip) { m_form.cpubox->setCurrentIndex(chip); }

void MainFormOperations::selectAlgorithm(int algorithm) { m_form.Algo->setCurrentIndex(algorithm); }

void MainFormOperations::nameSecondFuse(const std::string& name) { m_form.GroupBox1->setTitle(Q(name)); }

void MainFormOperations::showFuseStatus(const std::string& text) { m_form.Fusebox->setText(Q(text)); }

// Lock3button and spienbutton are also the buttons of OperationId::Lock3 and
// OperationId::FuseProgramming, so this method and setOffered write the same enabled flag and the
// later call wins.
void MainFormOperations::showFamilyControls(const FamilyControls& controls) {
    m_form.Lock3button->setEnabled(controls.lock3);
    m_form.RadioButton1->setEnabled(controls.spi);
    m_form.RadioButton2->setEnabled(controls.spi);
    m_form.spienbutton->setEnabled(controls.spi);
    m_form.RadioButton3->setEnabled(controls.secondFuse);
    m_form.RadioButton4->setEnabled(controls.secondFuse);
}

// The one place that ties an operation to its button. A new OperationId needs a case here, since
// isOffered and setOffered count on getting a button back.
QAbstractButton* MainFormOperations::buttonOf(OperationId operation) const {
    switch (operation) {
    case OperationId::Read: return m_form.readbutton;
    case OperationId::Save: return m_form.savebutton;
    case OperationId::CpuSearch: return m_form.Searchbutton;
    case OperationId::Erase: return m_form.erasbutton;
    case OperationId::BlankCheck: return m_form.blankbutton;
    case OperationId::Program: return m_form.progbutton;
    case OperationId::Verify: return m_form.verifybutton;
    case OperationId::Auto: return m_form.Autobutton;
    case OperationId::Lock1: return m_form.Lock1button;
    case OperationId::Lock2: return m_form.Lock2button;
    case OperationId::Lock3: return m_form.Lock3button;
    case OperationId::FuseProgramming: return m_form.spienbutton;
    }
    return nullptr;
}

// The button's enabled flag is the only record of what is offered. Qt also reports a button as
// disabled while a widget that contains it is disabled.
bool MainFormOperations::isOffered(OperationId operation) const { return buttonOf(operation)->isEnabled(); }

void MainFormOperations::setOffered(OperationId operation, bool offered) { buttonOf(operation)->setEnabled(offered); }

// show() returns at once, so the operation goes on while the dialog is up and has to call
// pumpEvents for it to repaint and take clicks.
void MainFormOperations::showProgress() { m_form.Form1->show(); }
void MainFormOperations::setProgressCaption(const std::string& caption) { m_form.Form1->setWindowTitle(Q(caption)); }
void MainFormOperations::setProgressMax(int maximum) { m_form.Form1->Gauge1->setMaxValue(maximum); }
void MainFormOperations::setProgress(int progress) { m_form.Form1->Gauge1->setProgress(progress); }
void MainFormOperations::closeProgress() { m_form.Form1->closeForm(); }

// Called between every two bytes of a transfer: a pass of the events costs far more than
// the host may spend on a byte, so the events run by time (link/event_pass.h), often
// enough that the gauge moves and a Cancel is seen within about 20 ms.
void MainFormOperations::pumpEvents() { PumpEventsWhenDue(); }

std::optional<std::string> MainFormOperations::chooseSaveFile() { return m_files.saveHexFile(); }

void MainFormOperations::beep() { QApplication::beep(); }

}  // namespace tolvik
