#pragma once

#include <QDialog>

class QTextBrowser;

namespace tolvik {

// The program's own help text, shown from Help, Help. Modeless; closing only hides it.
class HelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);

    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};

}  // namespace tolvik
