#include "ui/tolvikmain.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QValidator>

#include <tuple>

#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "hexfile/hex_loader.h"
#include "link/system_clock.h"
#include "operations/chip_choice.h"
#include "operations/operation_table.h"
#include "operations/packet_delivery.h"
#include "ui/gauge.h"
#include "ui/help_window.h"
#include "ui/hex_file_dialogs.h"
#include "ui/image_window.h"
#include "formats/image_firmware.h"
#include "formats/firmware_files.h"
#include "formats/firmware_records.h"
#include "ui/loaded_firmware.h"
#include "ui/main_form_observer.h"
#include "ui/production_window.h"
#include "ui/progress.h"
#include "ui/speed_button.h"
#include "ui/screen_placement.h"
#include "ui/window_font.h"

namespace tolvik {

namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString Title() { return QCoreApplication::applicationName(); }

class BoxMessages : public Messages {
public:
    explicit BoxMessages(QWidget* owner) : m_owner(owner) {}

    void showMessage(const std::string& text) override { showDetailedMessage(text, {}); }

    // The detail goes below the box's own text, in the box's smaller second line.
    void showDetailedMessage(const std::string& text, const std::string& detail) override {
        QMessageBox box(QMessageBox::Information, Title(), Q(text), QMessageBox::Ok, m_owner);
        if (!detail.empty()) box.setInformativeText(Q(detail));
        box.exec();
    }

    bool askYesNo(const std::string& text) override {
        QMessageBox box(QMessageBox::Information, Title(), Q(text), QMessageBox::Yes | QMessageBox::No,
                        m_owner);
        return box.exec() != QMessageBox::No;
    }

private:
    QWidget* m_owner;
};

class CriticalBox : public ErrorBox {
public:
    explicit CriticalBox(QWidget* owner) : m_owner(owner) {}
    void showError(const std::string& text) override { QMessageBox::critical(m_owner, Title(), Q(text)); }

private:
    QWidget* m_owner;
};

// endbuffbox takes at most four typed characters. A validator rather than a maximum length,
// so that the entry "03FF " still shows with its trailing blank when it is picked. The
// picked entry's own text must count as valid too: an edit is only held back when the text
// before it was valid, so after "03FF " typing would otherwise go on without limit.
class FourCharacters : public QValidator {
public:
    explicit FourCharacters(QComboBox* box) : QValidator(box), m_box(box) {}
    State validate(QString& input, int&) const override {
        if (input.size() <= 4)
            return Acceptable;
        const int picked = m_box->currentIndex();
        return picked >= 0 && input == m_box->itemText(picked) ? Acceptable : Invalid;
    }

private:
    QComboBox* m_box;
};

QLabel* MakeLabel(const QString& caption, int left, int top, QWidget* parent, const char* name) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

QComboBox* MakeCombo(const QRect& geometry, QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}

QLineEdit* MakeEdit(const QRect& geometry, QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    return edit;
}

QRadioButton* MakeRadio(const QString& caption, int top, QWidget* parent, const char* name) {
    auto* radio = new QRadioButton(caption, parent);
    radio->setObjectName(QLatin1String(name));
    radio->setGeometry(16, top, 41, 17);
    return radio;
}

}  // namespace

TMainForm::TMainForm(MainFormParts parts, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_parts(parts) {
    if (!m_parts.clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_parts.clock = m_ownClock.get();
    }
    if (!m_parts.messages) {
        m_ownMessages = std::make_unique<BoxMessages>(this);
        m_parts.messages = m_ownMessages.get();
    }
    if (!m_parts.files) {
        m_ownFiles = std::make_unique<HexFileDialogs>(this);
        m_parts.files = m_ownFiles.get();
    }
    if (!m_parts.errors) {
        m_ownErrors = std::make_unique<CriticalBox>(this);
        m_parts.errors = m_ownErrors.get();
    }
    m_link = std::make_unique<SerialLink>(*m_parts.clock);
    m_observer = std::make_unique<MainFormObserver>(*this, *m_parts.messages);
    m_context = std::make_unique<OperationContext>(OperationContext{*m_observer, *m_link, *m_parts.clock, m_state});

    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("TOLVIK  V3.4  "));
    setWindowIcon(QIcon(RenderSvg(QStringLiteral(":/tolvik/icon.svg"), QSize(64, 64))));
    setFont(WindowFont());

    buildControls();
    buildMenu();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Form1 = new TForm1(m_state, this);
    m_imageWindow = new ImageWindow(this);
    m_imageWindow->onReadBack = [this] { guarded([this] { run(OperationId::Compare); }); };
    m_production = new ProductionWindow(this);
    m_production->chooseJob = [this] { return m_parts.files->openJobFile(); };
    m_production->onRunning = [this](bool running) { productionRunning(running); };
    m_production->portFree = [this] { return !m_state.Exchanging; };
    setAcceptDrops(true);  // a HEX file dropped on the window loads as Load would load it
    connectHandlers();
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::buildControls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setFixedSize(499, 365);
    setCentralWidget(ClientArea);
    QWidget* c = ClientArea;

    Image1 = new QLabel(c);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 499, 49);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(RenderSvg(QStringLiteral(":/tolvik/banner.svg"), QSize(287, 43)));

    auto speed = [c](const QString& caption, const QRect& geometry, const char* name,
                     const char* glyph, bool greyedForm) {
        auto* button = new SpeedButton(caption, c);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(geometry);
        if (glyph) {
            const QString base = QStringLiteral(":/tolvik/glyphs/") + QLatin1String(glyph);
            button->setGlyph(base + QStringLiteral(".svg"),
                             greyedForm ? base + QStringLiteral("-grey.svg") : QString());
        }
        return button;
    };
    Loadbutton = speed(QStringLiteral("Load"), {64, 56, 65, 25}, "Loadbutton", "load", true);
    readbutton = speed(QStringLiteral("&Read"), {128, 56, 65, 25}, "readbutton", "read", true);
    Searchbutton = speed(QStringLiteral("CPU Search"), {352, 56, 113, 25}, "Searchbutton", nullptr, false);
    erasbutton = speed(QStringLiteral("&Erase"), {8, 88, 57, 25}, "erasbutton", "erase", true);
    // Blank and Program have a single picture, used greyed or not.
    blankbutton = speed(QStringLiteral("Blank"), {64, 88, 65, 25}, "blankbutton", "blank", false);
    progbutton = speed(QStringLiteral("&Pogram"), {128, 88, 65, 25}, "progbutton", "program", false);
    verifybutton = speed(QStringLiteral("&Verify"), {200, 88, 57, 25}, "verifybutton", "verify", true);
    Autobutton = speed(QStringLiteral("&Auto"), {64, 120, 65, 25}, "Autobutton", "auto", true);
    Lock1button = speed(QStringLiteral("&Lock1"), {200, 120, 57, 25}, "Lock1button", "lock", true);
    Lock2button = speed(QStringLiteral("Lock2"), {200, 144, 57, 25}, "Lock2button", "lock", true);
    Lock3button = speed(QStringLiteral("Lock3"), {200, 168, 57, 25}, "Lock3button", "lock", true);
    spienbutton = speed(QStringLiteral("Fuse Prog"), {56, 232, 81, 25}, "spienbutton", nullptr, false);
    savebutton = speed(QStringLiteral("Read"), {368, 296, 65, 25}, "savebutton", nullptr, false);
    savebutton->hide();

    Label4 = MakeLabel(QStringLiteral("FILE LOAD"), 280, 96, c, "Label4");
    Edit1 = MakeEdit({352, 88, 113, 22}, c, "Edit1");
    Edit1->setEnabled(false);
    Label1 = MakeLabel(QStringLiteral("CPU"), 312, 128, c, "Label1");
    cpubox = MakeCombo({352, 120, 113, 22}, c, "cpubox");
    for (const ChipEntry& chip : BuiltInChips().chips) cpubox->addItem(Q(chip.name));
    cpubox->setCurrentIndex(-1);
    Information = MakeLabel(QStringLiteral("FUSE"), 304, 160, c, "Information");
    Fusebox = MakeEdit({352, 152, 113, 22}, c, "Fusebox");
    Fusebox->setEnabled(false);

    status = new QPlainTextEdit(c);
    status->setObjectName(QStringLiteral("status"));
    status->setGeometry(32, 160, 121, 65);
    status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    status->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    status->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    status->setTabChangesFocus(true);
    status->setPlainText(QStringLiteral("status:"));

    Label3 = MakeLabel(QStringLiteral("ALGORITHM"), 272, 192, c, "Label3");
    Algo = MakeCombo({352, 184, 113, 22}, c, "Algo");
    for (std::string_view name : AlgorithmNames) Algo->addItem(Q(name));
    Algo->setCurrentIndex(-1);
    Algo->setEnabled(false);

    Image2 = new QLabel(c);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(200, 200, 57, 137);
    Image2->setPixmap(RenderSvg(QStringLiteral(":/tolvik/socket.svg"), QSize(57, 137)));

    Label2 = MakeLabel(QStringLiteral("COMPORT"), 288, 224, c, "Label2");
    ComportBox = MakeCombo({352, 216, 113, 22}, c, "ComportBox");
    ComportBox->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QString()});
    ComportBox->setCurrentIndex(-1);

    endbuffbox = MakeCombo({352, 248, 113, 22}, c, "endbuffbox");
    endbuffbox->setEditable(true);
    endbuffbox->setInsertPolicy(QComboBox::NoInsert);
    endbuffbox->setCompleter(nullptr);
    endbuffbox->lineEdit()->setValidator(new FourCharacters(endbuffbox));
    for (std::string_view text : EndBufferTexts) endbuffbox->addItem(Q(text));
    endbuffbox->setCurrentIndex(-1);
    endbuffbox->hide();

    Groupbox2 = new QGroupBox(QStringLiteral("SPI "), c);
    Groupbox2->setObjectName(QStringLiteral("Groupbox2"));
    Groupbox2->setGeometry(24, 264, 65, 73);
    RadioButton1 = MakeRadio(QStringLiteral("Ena"), 24, Groupbox2, "RadioButton1");
    RadioButton2 = MakeRadio(QStringLiteral("Dis"), 48, Groupbox2, "RadioButton2");
    RadioButton1->setChecked(true);

    GroupBox1 = new QGroupBox(QStringLiteral("FSTRT"), c);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(104, 264, 65, 73);
    RadioButton3 = MakeRadio(QStringLiteral("Ena"), 24, GroupBox1, "RadioButton3");
    RadioButton4 = MakeRadio(QStringLiteral("Dis"), 48, GroupBox1, "RadioButton4");
    RadioButton3->setChecked(true);

    filebox = MakeEdit({272, 272, 73, 22}, c, "filebox");
    filebox->hide();

    StatusBar1 = new QStatusBar(c);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 339, 499, 26);
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        panel->setFixedWidth(50);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar1->addWidget(panel);
    }

    setKeyboardReach();
}

void TMainForm::setKeyboardReach() {
    // Every button is reached from the keyboard with its caption as it is: the letter
    // that the caption marks, else a key of its own, named by its tooltip and the help page.
    const std::tuple<SpeedButton*, QKeySequence, QString> keys[] = {
        {Loadbutton, QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("Load a firmware file")},
        {readbutton, {}, QStringLiteral("Read the chip and save it")},
        {Searchbutton, QKeySequence(Qt::ALT | Qt::Key_C), QStringLiteral("Find the chip in the socket")},
        {erasbutton, {}, QStringLiteral("Erase the chip")},
        {blankbutton, QKeySequence(Qt::ALT | Qt::Key_B), QStringLiteral("Check that the chip is blank")},
        {progbutton, {}, QStringLiteral("Program the loaded file")},
        {verifybutton, {}, QStringLiteral("Verify the chip against the loaded file")},
        {Autobutton, {}, QStringLiteral("Erase, blank check, program, verify and lock")},
        {Lock1button, {}, QStringLiteral("Set lock level 1")},
        {Lock2button, QKeySequence(Qt::ALT | Qt::Key_2), QStringLiteral("Set lock level 2")},
        {Lock3button, QKeySequence(Qt::ALT | Qt::Key_3), QStringLiteral("Set lock level 3")},
        {spienbutton, QKeySequence(Qt::ALT | Qt::Key_U), QStringLiteral("Program the fuses chosen below")},
    };
    for (const auto& [button, key, what] : keys) {
        if (!key.isEmpty()) button->setShortcut(key);
        button->setToolTip(what + QStringLiteral(" (") + button->shortcut().toString(QKeySequence::NativeText) +
                           QLatin1Char(')'));
        button->setAccessibleName(QString(button->text()).remove(QLatin1Char('&')));
    }
    // The boxes are named by the captions beside them, for a screen reader.
    const std::pair<QWidget*, QString> names[] = {
        {Edit1, QStringLiteral("File load")},       {cpubox, QStringLiteral("CPU")},
        {Fusebox, QStringLiteral("Fuse")},          {status, QStringLiteral("Status")},
        {Algo, QStringLiteral("Algorithm")},        {ComportBox, QStringLiteral("Comport")},
        {endbuffbox, QStringLiteral("End buffer")},
    };
    for (const auto& [widget, name] : names) widget->setAccessibleName(name);
    for (QRadioButton* radio : {RadioButton1, RadioButton2})
        radio->setAccessibleName(QStringLiteral("SPI ") + radio->text());
    for (QRadioButton* radio : {RadioButton3, RadioButton4})
        radio->setAccessibleName(GroupBox1->title() + QLatin1Char(' ') + radio->text());

    // Tab follows the layout as it reads: row by row from the top, left to right, the
    // fuse groups last.
    const QList<QWidget*> order = {Loadbutton,   readbutton,   Searchbutton, erasbutton,   blankbutton, progbutton,
                                   verifybutton, Edit1,        Autobutton,   Lock1button,  cpubox,      Lock2button,
                                   Fusebox,      status,       Lock3button,  Algo,         ComportBox,  spienbutton,
                                   endbuffbox,   RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TMainForm::buildMenu() {
    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FileMenu->setObjectName(QStringLiteral("File1"));
    Exit1 = FileMenu->addAction(QStringLiteral("&Open"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Job1 = FileMenu->addAction(QStringLiteral("Production &job..."));
    Job1->setObjectName(QStringLiteral("Job1"));
    Exit3 = FileMenu->addAction(QStringLiteral("&Exit"));
    Exit3->setObjectName(QStringLiteral("Exit3"));
    // A menu of its own for the image view, so that File and Help keep their items; its
    // letter is W, since Alt+V is the Verify button's.
    ViewMenu = menuBar()->addMenu(QStringLiteral("Vie&w"));
    ViewMenu->setObjectName(QStringLiteral("View1"));
    ImageView1 = ViewMenu->addAction(QStringLiteral("&Image"));
    ImageView1->setObjectName(QStringLiteral("ImageView1"));
    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help "));
    HelpMenu->setObjectName(QStringLiteral("Help1"));
    Help2 = HelpMenu->addAction(QStringLiteral("&Help"));
    Help2->setObjectName(QStringLiteral("Help2"));
}

void TMainForm::connectHandlers() {
    const std::pair<SpeedButton*, void (TMainForm::*)()> buttons[] = {
        {Loadbutton, &TMainForm::LoadbuttonClick},     {readbutton, &TMainForm::readbuttonClick},
        {Searchbutton, &TMainForm::SearchbuttonClick}, {erasbutton, &TMainForm::erasbuttonClick},
        {blankbutton, &TMainForm::blankbuttonClick},   {progbutton, &TMainForm::progbuttonClick},
        {verifybutton, &TMainForm::verifybuttonClick}, {Autobutton, &TMainForm::AutobuttonClick},
        {Lock1button, &TMainForm::Lock1buttonClick},   {Lock2button, &TMainForm::Lock2buttonClick},
        {Lock3button, &TMainForm::Lock3buttonClick},   {spienbutton, &TMainForm::spienbuttonClick},
        {savebutton, &TMainForm::savebuttonClick},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QAbstractButton::clicked, this,
                [this, handler = handler] { guarded([this, handler] { (this->*handler)(); }); });
    // activated: the user's own choice. Setting an entry from the code runs no handler.
    connect(cpubox, &QComboBox::activated, this, [this] { guarded([this] { cpuboxChange(); }); });
    connect(ComportBox, &QComboBox::activated, this, [this] { guarded([this] { ComportBoxChange(); }); });
    connect(endbuffbox, &QComboBox::activated, this, [this] { guarded([this] { endbuffboxChange(); }); });
    connect(endbuffbox->lineEdit(), &QLineEdit::textEdited, this,
            [this] { guarded([this] { endbuffboxChange(); }); });
    connect(Exit1, &QAction::triggered, this, [this] { guarded([this] { Exit1Click(); }); });
    connect(Exit3, &QAction::triggered, this, [this] { guarded([this] { Exit3Click(); }); });
    connect(Help2, &QAction::triggered, this, [this] { guarded([this] { Help2Click(); }); });
    connect(ImageView1, &QAction::triggered, this, [this] { guarded([this] { ImageView1Click(); }); });
    connect(Job1, &QAction::triggered, this, [this] { guarded([this] { Job1Click(); }); });
    m_link->setPacketHandler(
        [this](const std::string& packet) { guarded([this, &packet] { ApdDataPacket1StringPacket(packet); }); });
}

void TMainForm::guarded(const std::function<void()>& handler) {
    // The operation's buttons come back as it unwinds; its progress dialog must go too, or
    // it stands over a run that is over. A handler that ran inside a running exchange (a
    // load while a transfer waits, say) leaves that exchange's dialog to it.
    const auto endRun = [this] {
        if (!m_state.Exchanging && Form1->isVisible()) Form1->closeForm();
    };
    try {
        handler();
    } catch (const std::exception& e) {
        endRun();
        m_parts.errors->showError(e.what());
    } catch (...) {
        endRun();
        m_parts.errors->showError("Unknown error");
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    CentreOnFirstShow(*this, m_placed);
    QMainWindow::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Closing this window ends the program. The automatic quit after the last window is
    // posted, and Qt drops it now and then while a transfer pumps its nested loops; the
    // transfer would then run on behind a closed window. So a close during an exchange
    // ends the loops at once: every wait returns, and the transfer ends as a failure.
    if (event->isAccepted() && (m_state.Exchanging || m_productionRunning)) QCoreApplication::exit(0);
}

// ---- handlers of this window --------------------------------------------------------------

void TMainForm::FormCreate() {}

void TMainForm::cpuboxChange() {
    const ChipSettings settings = ChooseChip(m_state, m_context->chips.at(cpubox->currentIndex()), m_context->chips);
    applySettings(settings);
    if (settings.controls) endbuffbox->setVisible(settings.controls->endBuffer);
}

void TMainForm::applySettings(const ChipSettings& settings) {
    if (settings.secondFuseName) GroupBox1->setTitle(QString::fromStdString(*settings.secondFuseName));
    if (settings.chip) cpubox->setCurrentIndex(m_context->chips.positionOf(*settings.chip));
    if (settings.fuseStatus) Fusebox->setText(QString::fromStdString(*settings.fuseStatus));
    if (const auto& controls = settings.controls) {
        Lock3button->setEnabled(controls->lock3);
        RadioButton1->setEnabled(controls->spi);
        RadioButton2->setEnabled(controls->spi);
        spienbutton->setEnabled(controls->spi);
        RadioButton3->setEnabled(controls->secondFuse);
        RadioButton4->setEnabled(controls->secondFuse);
    }
    if (settings.algorithm) Algo->setCurrentIndex(AlgorithmPosition(*settings.algorithm));
}

void TMainForm::endbuffboxChange() {
    // Only a picked entry counts: text typed over it leaves no entry selected.
    int position = endbuffbox->currentIndex();
    if (position >= 0 && endbuffbox->currentText() != endbuffbox->itemText(position)) position = -1;
    if (const auto end = EndBufferAddress(position)) m_state.EndAddress = *end;
}

void TMainForm::ComportBoxChange() {
    const int entry = ComportBox->currentIndex();
    if (m_state.Exchanging) {
        // Switching would close the port under the running exchange.
        ComportBox->setCurrentIndex(m_comportEntry);
        QApplication::beep();
        return;
    }
    m_comportEntry = entry;
    if (entry != 0 && entry != 1) return;  // the empty entry leaves an open port open
    const int number = entry + 1;
    // A failure here (switching away from an open port) is not the open step's: it goes to
    // the top-level handler and the box keeps its entry.
    m_link->setComNumber(number);
    try {
        m_link->open();
    } catch (const PortOpenError& error) {
        // The box keeps its text; its second line says why, as the command line does.
        showDetailedMessage(number == 1 ? "Open ComPort1 Error " : "Open ComPort2 Error ", error.what());
        ComportBox->setCurrentIndex(2);
        m_comportEntry = 2;
    }
}

void TMainForm::ApdDataPacket1StringPacket(const std::string& packet) { DeliverPacket(operationContext(), packet); }

void TMainForm::LoadbuttonClick() {
    const std::optional<std::string> path = m_parts.files->openHexFile();
    if (!path) return;
    loadFile(*path);
}

void TMainForm::loadFile(const std::string& path) {
    filebox->setText(QString::fromStdString(path));
    // The name after the last separator; paths may come with either kind.
    const std::size_t cut = path.find_last_of("/\\");
    Edit1->setText(QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1)));
    const FileFormat format = LoadedFormat(path);
    // A view that is open shows the new file at once; a closed one when it is opened.
    m_imagePath.clear();
    if (m_imageWindow->isVisible()) showLoadedImage();
    if (format == FileFormat::IntelHex) {
        Getfilehex(filebox->text().toStdString());
        return;
    }
    // Another format goes through the command line's readers and checks; a refusal is
    // one box, and nothing of the file is loaded.
    m_state.LoadedByteCount = 0;
    try {
        const Firmware firmware = ReadOtherFirmware(path, format, m_context->chips.at(cpubox->currentIndex()));
        firmware.copyTo(m_state.CodeImage);
        m_state.LoadedByteCount = SourceOf(firmware)->byteCount();
    } catch (const FileOpenError& error) {
        showDetailedMessage("File Not Found ", error.reason());
    } catch (const FirmwareRefused& refused) {
        showMessage(refused.what());
    }
}

namespace {

// The first local file among the dragged URLs, or an empty text.
QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    guarded([this, &file] { loadFile(file.toStdString()); });
}

void TMainForm::ImageView1Click() {
    // The file shown stays, with what a comparison marked in it, until another is loaded.
    if (!filebox->text().isEmpty() && filebox->text().toStdString() != m_imagePath) showLoadedImage();
    // Beside this window the first time, clear of the progress dialog; the user's place after.
    const bool first = !m_imagePlaced;
    m_imagePlaced = true;
    if (first) PlaceBeside(*m_imageWindow, *this, Form1);
    m_imageWindow->show();
    m_imageWindow->raise();
    m_imageWindow->activateWindow();
    // A transfer's Cancel stays in sight above it.
    if (Form1->isVisible()) Form1->raise();
}

void TMainForm::showLoadedImage() {
    m_imagePath = filebox->text().toStdString();
    try {
        const auto source =
            ReadLoadedFirmware(filebox->text().toStdString(), m_context->chips.at(cpubox->currentIndex()));
        if (source->opened())
            m_imageWindow->setFileImage(FirmwareOfSource(*source));
        else
            m_imageWindow->setNoFileImage("the file cannot be opened: " + source->unopenedReason());
    } catch (const std::exception& error) {
        m_imageWindow->setNoFileImage(error.what());
    }
}

void TMainForm::Exit1Click() { LoadbuttonClick(); }

void TMainForm::Job1Click() {
    if (m_production->running()) return;
    const std::optional<std::string> path = m_parts.files->openJobFile();
    if (path) openJob(*path);
}

void TMainForm::openJob(const std::string& path) {
    m_production->openJob(path);
    if (!m_productionPlaced) PlaceBeside(*m_production, *this, Form1);
    m_productionPlaced = true;
    m_production->show();
    m_production->raise();
    m_production->activateWindow();
}

void TMainForm::productionRunning(bool running) {
    m_productionRunning = running;
    // Both cannot hold the port: the part opens it by its own name and closes it at its end.
    if (running && m_link->isOpen()) {
        m_link->close();
        ComportBox->setCurrentIndex(-1);
        m_comportEntry = -1;
    }
    ClientArea->setEnabled(!running);
    FileMenu->setEnabled(!running);
}

void TMainForm::Exit3Click() { close(); }

void TMainForm::Help2Click() {
    if (!m_help) m_help = new HelpWindow(this);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

OperationRequest TMainForm::request(OperationId operation) {
    OperationRequest request;
    request.port = ComportBox->currentText().toStdString();
    request.chip = m_context->chips.at(cpubox->currentIndex());
    if (!Algo->currentText().isEmpty()) request.algorithm = AlgorithmAt(Algo->currentIndex());
    // Each pair's "Ena" button; its partner is checked whenever it is not.
    request.fuses = FuseChoice{RadioButton1->isChecked(), RadioButton3->isChecked()};
    request.lockLevel = Lock3button->isEnabled() ? 3 : 2;
    request.save = [this] { return m_parts.files->saveHexFile(); };
    request.loadedByteCount = m_state.LoadedByteCount;
    request.endAddress = m_state.EndAddress;
    // Nothing is read for a click that another exchange refuses at once.
    if (OperationOf(operation).needsFile && !m_state.Exchanging && !filebox->text().isEmpty())
        request.firmware = ReadLoadedFirmware(filebox->text().toStdString(), request.chip);
    return request;
}

// The device operations live below the window; each handler runs its row of the table.
void TMainForm::run(OperationId operation) {
    OperationRequest asked;
    try {
        asked = request(operation);
    } catch (const FirmwareRefused& refused) {
        // A file of another format that no longer passes its checks: nothing is sent.
        showMessage(refused.what());
        return;
    }
    m_imageWindow->begin(operation);
    const OperationResult result = OperationOf(operation).run(operationContext(), asked);
    applySettings(result.settings);
    if (result.overlapped) QApplication::beep();
    m_imageWindow->take(operation, asked, result);
}

void TMainForm::readbuttonClick() { run(OperationId::Read); }
void TMainForm::savebuttonClick() { run(OperationId::Save); }
void TMainForm::SearchbuttonClick() { run(OperationId::CpuSearch); }
void TMainForm::erasbuttonClick() { run(OperationId::Erase); }
void TMainForm::blankbuttonClick() { run(OperationId::BlankCheck); }
void TMainForm::progbuttonClick() { run(OperationId::Program); }
void TMainForm::verifybuttonClick() { run(OperationId::Verify); }
void TMainForm::AutobuttonClick() { run(OperationId::Auto); }
void TMainForm::Lock1buttonClick() { run(OperationId::Lock1); }
void TMainForm::Lock2buttonClick() { run(OperationId::Lock2); }
void TMainForm::Lock3buttonClick() { run(OperationId::Lock3); }
void TMainForm::spienbuttonClick() { run(OperationId::FuseProgramming); }

OperationContext& TMainForm::operationContext() { return *m_context; }

// ---- helpers -------------------------------------------------------------------------------

std::uint8_t TMainForm::Hex2dig(std::string_view text) { return tolvik::Hex2dig(text); }

std::uint16_t TMainForm::Hex4dig(std::string_view text) { return tolvik::Hex4dig(text, *this); }

void TMainForm::Getfilehex(const std::string& path) {
    tolvik::Getfilehex(path, m_state.CodeImage, m_state.LoadedByteCount, *this);
}

// ---- Messages ------------------------------------------------------------------------------

void TMainForm::showMessage(const std::string& text) { m_parts.messages->showMessage(text); }

void TMainForm::showDetailedMessage(const std::string& text, const std::string& detail) {
    m_parts.messages->showDetailedMessage(text, detail);
}

bool TMainForm::askYesNo(const std::string& text) { return m_parts.messages->askYesNo(text); }

// ---- the status log ------------------------------------------------------------------------

std::string TMainForm::statusLine(int index) const {
    const QTextBlock block = status->document()->findBlockByNumber(index);
    return block.isValid() ? block.text().toStdString() : std::string();
}

}  // namespace tolvik
