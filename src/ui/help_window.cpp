#include "ui/help_window.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tolvik {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("TOLVIK Help"));
    setModal(false);
    resize(520, 560);

    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(false);
    QFile file(QStringLiteral(":/tolvik/help.html"));
    if (file.open(QIODevice::ReadOnly)) m_browser->setHtml(QString::fromUtf8(file.readAll()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}

}  // namespace tolvik
