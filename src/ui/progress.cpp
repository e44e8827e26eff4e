#include "ui/progress.h"

#include <QCloseEvent>
#include <QPushButton>

#include "operations/programmer_state.h"
#include "ui/gauge.h"
#include "ui/screen_placement.h"
#include "ui/window_font.h"

namespace tolvik {

TForm1::TForm1(ProgrammerState& state, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_state(state) {
    setObjectName(QStringLiteral("Form1"));
    setFont(WindowFont());
    setModal(false);
    setFixedSize(337, 107);
    setWindowTitle(QString());

    Gauge1 = new Gauge(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(64, 32, 217, 17);

    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(128, 64, 89, 25);
    // Return and Enter press the focused Cancel as Space does.
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::Button1Click() {
    m_state.CancelRequested = true;
    close();
}

void TForm1::reject() { close(); }

// A dialog that is hidden already (the user cancelled, then the transfer ends) gets no
// close event from Qt, and the flag must be set all the same.
void TForm1::closeForm() {
    FormClose();
    close();
}

void TForm1::FormClose() { m_state.CancelRequested = true; }

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
    CentreOnFirstShow(*this, m_placed);
    QDialog::showEvent(event);
}

}  // namespace tolvik
