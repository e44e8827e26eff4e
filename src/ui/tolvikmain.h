#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/messages.h"
#include "link/serial_link.h"
#include "operations/operation_context.h"
#include "operations/operation_request.h"
#include "operations/operation_result.h"
#include "operations/operation_table.h"
#include "operations/programmer_state.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStatusBar;
class QAction;
class QMenu;

namespace tolvik {

class FileDialogs;
class MainFormObserver;
class SpeedButton;
class TForm1;
class HelpWindow;
class ImageWindow;
class ProductionWindow;

// Where the one top-level handler shows the text of an error that ended a handler.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void showError(const std::string& text) = 0;
};

// What the window works with. Each null pointer stands for the real thing: modal message
// boxes, the file dialogs, an error box, the system clock.
struct MainFormParts {
    Messages* messages = nullptr;
    FileDialogs* files = nullptr;
    ErrorBox* errors = nullptr;
    Clock* clock = nullptr;
};

// The main window. Every control keeps its name; every handler runs inside one guard that
// shows an error's text and lets the program go on.
class TMainForm : public QMainWindow, public Messages {
    Q_OBJECT

public:
    explicit TMainForm(MainFormParts parts = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    ProgrammerState& state() { return m_state; }
    // Who the operations tell what happens.
    MainFormObserver& observer() { return *m_observer; }
    SerialLink& link() { return *m_link; }

    // What the controls ask of `operation` now: the port, the chip and algorithm selected,
    // the fuse choices, the lock level auto ends with, the save dialog, and for program,
    // verify and auto the loaded file, read afresh (a file rebuilt since Load is sent as it
    // is now). A file that cannot be opened reads as such ("File Not Found ").
    OperationRequest request(OperationId operation);

    // Shows what a chip choice or the CPU search leaves selected and enabled.
    void applySettings(const ChipSettings& settings);

    // The window's controls. Positions are in the 499 x 365 client area below the menu.
    QWidget* ClientArea;
    QLabel* Image1;
    QLabel* Image2;
    SpeedButton* Loadbutton;
    SpeedButton* readbutton;
    SpeedButton* Searchbutton;
    SpeedButton* erasbutton;
    SpeedButton* blankbutton;
    SpeedButton* progbutton;
    SpeedButton* verifybutton;
    SpeedButton* Autobutton;
    SpeedButton* Lock1button;
    SpeedButton* Lock2button;
    SpeedButton* Lock3button;
    SpeedButton* spienbutton;
    SpeedButton* savebutton;  // never shown: the read clicks it to save
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Information;
    QLineEdit* Edit1;
    QLineEdit* Fusebox;
    QLineEdit* filebox;  // never shown: the full path of the loaded file
    QComboBox* cpubox;
    QComboBox* Algo;
    QComboBox* ComportBox;
    QComboBox* endbuffbox;
    QPlainTextEdit* status;
    QGroupBox* Groupbox2;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QStatusBar* StatusBar1;
    QMenu* FileMenu;
    QMenu* ViewMenu;
    QMenu* HelpMenu;
    QAction* Exit1;  // File, Open
    QAction* Job1;   // File, Production job: the production window, a window of its own
    QAction* Exit3;  // File, Exit
    QAction* ImageView1;  // View, Image: the image view, a window of its own
    QAction* Help2;  // Help, Help
    TForm1* Form1;   // the progress dialog, hidden until a transfer shows it
    HelpWindow* helpWindow() const { return m_help; }
    ImageWindow* imageWindow() const { return m_imageWindow; }
    ProductionWindow* productionWindow() const { return m_production; }

    // Opens the production job at `path` in the production window and shows that window
    // beside this one: File, Production job, and `tolvik --job FILE`.
    void openJob(const std::string& path);

    // Handlers, named after their control and event.
    void FormCreate();
    void cpuboxChange();
    void endbuffboxChange();
    void ComportBoxChange();
    void ApdDataPacket1StringPacket(const std::string& packet);
    void LoadbuttonClick();
    void readbuttonClick();
    void savebuttonClick();
    void SearchbuttonClick();
    void erasbuttonClick();
    void blankbuttonClick();
    void progbuttonClick();
    void verifybuttonClick();
    void AutobuttonClick();
    void Lock1buttonClick();
    void Lock2buttonClick();
    void Lock3buttonClick();
    void spienbuttonClick();
    void Exit1Click();
    void Exit3Click();
    void Help2Click();
    void ImageView1Click();
    void Job1Click();

    // The hex-digit conversions and the loader, on this window's image and boxes.
    std::uint8_t Hex2dig(std::string_view text);
    std::uint16_t Hex4dig(std::string_view text);
    void Getfilehex(const std::string& path);

    // What Load does with the file the user chose: the path into filebox, its name into
    // Edit1, then the loader. A file named on the command line or dropped on the window
    // goes the same way.
    void loadFile(const std::string& path);

    // The one top-level handler: runs `handler`, and shows the text of whatever it throws in
    // an error box instead of letting it reach the event loop. An error that ended an
    // operation ended its whole run: the progress dialog is closed before the box shows.
    void guarded(const std::function<void()>& handler);

    // Messages
    void showMessage(const std::string& text) override;
    void showDetailedMessage(const std::string& text, const std::string& detail) override;
    bool askYesNo(const std::string& text) override;

    // The status log, line by line from 0; a line that does not exist reads as empty.
    std::string statusLine(int index) const;

    // What the operations get from this window: its observer, its link, its clock, its state.
    OperationContext& operationContext();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void run(OperationId operation);
    // The loaded file's image into the image view, as the next click would send it.
    void showLoadedImage();
    void buildControls();
    void buildMenu();
    void connectHandlers();
    void setKeyboardReach();
    // A part of the production window takes the port: this window lets go of it and
    // keeps its own operations off it until the part is over.
    void productionRunning(bool running);

    MainFormParts m_parts;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Messages> m_ownMessages;
    std::unique_ptr<FileDialogs> m_ownFiles;
    std::unique_ptr<ErrorBox> m_ownErrors;
    ProgrammerState m_state;
    std::unique_ptr<SerialLink> m_link;
    std::unique_ptr<MainFormObserver> m_observer;
    std::unique_ptr<OperationContext> m_context;
    int m_comportEntry = -1;  // the entry of ComportBox that the last accepted choice left
    HelpWindow* m_help = nullptr;
    ImageWindow* m_imageWindow = nullptr;
    ProductionWindow* m_production = nullptr;
    bool m_productionRunning = false;
    bool m_imagePlaced = false;
    bool m_productionPlaced = false;
    std::string m_imagePath;  // the loaded file whose image the view shows
    bool m_placed = false;
};

}  // namespace tolvik
