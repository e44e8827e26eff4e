#include "ui/main_form_observer.h"

#include <QPlainTextEdit>

#include "ui/gauge.h"
#include "ui/progress.h"
#include "ui/speed_button.h"
#include "ui/tolvikmain.h"

namespace tolvik {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

MainFormObserver::MainFormObserver(TMainForm& form, Messages& messages) : m_form(form), m_messages(messages) {}

void MainFormObserver::showMessage(const std::string& text) { m_messages.showMessage(text); }

void MainFormObserver::showDetailedMessage(const std::string& text, const std::string& detail) {
    m_messages.showDetailedMessage(text, detail);
}

bool MainFormObserver::askYesNo(const std::string& text) { return m_messages.askYesNo(text); }

void MainFormObserver::statusHeading(const std::string& heading) { m_form.status->setPlainText(Q(heading)); }

void MainFormObserver::statusLine(const std::string& line) { m_form.status->appendPlainText(Q(line)); }

// The gauge's maximum first: showing the dialog shows the gauge at once.
void MainFormObserver::progressBegin(const std::string& caption, int maximum) {
    m_form.Form1->Gauge1->setMaxValue(maximum);
    m_form.Form1->show();
    // Above the image view too, which may have been raised over the main window.
    m_form.Form1->raise();
    m_form.Form1->setWindowTitle(Q(caption));
}

void MainFormObserver::progressStep(int progress) { m_form.Form1->Gauge1->setProgress(progress); }

void MainFormObserver::progressEnd() { m_form.Form1->closeForm(); }

// The search's result carries everything the window shows of the chip found.
void MainFormObserver::chipFound(const ChipEntry&, const std::string&) {}

QAbstractButton* MainFormObserver::buttonOf(OperationId operation) const {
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
    case OperationId::Write: return nullptr;
    case OperationId::Compare: return nullptr;  // the image view's, which no run takes away
    }
    return nullptr;
}

void MainFormObserver::running(OperationId operation, bool running) {
    if (QAbstractButton* button = buttonOf(operation)) button->setEnabled(!running);
}

}  // namespace tolvik
