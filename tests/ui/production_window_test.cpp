// The production window on the real main window, against virtual programmers over
// pseudo-terminals: a job opened, one part for each Start, the part store read back, and a
// chip for every part (each part gets a fresh programmer, as a new chip in the socket).
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>

#include "production/job_file.h"
#include "production/part_store.h"
#include "production/run_setup.h"
#include "ui/emulator_window_fixture.h"
#include "ui/image_table_model.h"
#include "ui/image_window.h"
#include "ui/production_window.h"

namespace tolvik::test {
namespace {

using production::PartRecord;
using production::PartState;

// 32 data bytes from 0000H; the serial number goes to 07F0H, in four bytes, lowest first.
const std::string kFirmware =
    ":10000000020030C2AF758160120040D2AF80FE00A6\r\n"
    ":1000100012345678ABCDEF01020304050607080A37\r\n"
    ":00000001FF\r\n";
constexpr int kSerialAt = 0x7F0;

std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// A chip's memory as tolvik-emu --dump wrote it.
std::vector<std::uint8_t> ReadDump(const std::string& path) {
    std::vector<std::uint8_t> memory(0x10000, 0xFF);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
        const int length = std::stoi(line.substr(1, 2), nullptr, 16);
        const int address = std::stoi(line.substr(3, 4), nullptr, 16);
        for (int k = 0; k < length; ++k)
            memory[std::size_t(address + k)] =
                std::uint8_t(std::stoi(line.substr(std::size_t(9 + 2 * k), 2), nullptr, 16));
    }
    return memory;
}

// What the record of a chip sent the firmware and its number must say: the SHA-256 of the
// bytes at the firmware's addresses and the number's, read from the chip itself.
std::string DigestOfChip(const std::vector<std::uint8_t>& memory) {
    std::string bytes;
    for (int a = 0; a < 0x20; ++a) bytes += char(memory[std::size_t(a)]);
    for (int a = kSerialAt; a < kSerialAt + 4; ++a) bytes += char(memory[std::size_t(a)]);
    return Sha256(bytes);
}

std::uint64_t NumberInChip(const std::vector<std::uint8_t>& memory) {
    std::uint64_t number = 0;
    for (int k = 3; k >= 0; --k) number = number << 8 | memory[std::size_t(kSerialAt + k)];
    return number;
}

// Calls `action` once, the first time `widget` is shown, at once.
class OnFirstShow : public QObject {
public:
    OnFirstShow(QWidget* widget, std::function<void()> action) : m_action(std::move(action)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && m_action) std::exchange(m_action, nullptr)();
        return false;
    }

private:
    std::function<void()> m_action;
};

class ProductionWindowTest : public EmulatorWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m_line = path("com1");
        // The part opens COM1 by its own name, as the command line does.
        qputenv("TOLVIK_COM1", QByteArray::fromStdString(m_line));
        firmware = writeFile("fw.hex", kFirmware);
        job = writeFile("job.toml",
                        "chip = \"AT89C2051\"\ncommand = \"write\"\nstore = \"parts.db\"\n"
                        "[firmware]\nfile = \"fw.hex\"\nsha256 = \"" +
                            Sha256(kFirmware) +
                            "\"\n"
                            "[serial]\naddress = 0x7F0\nlength = 4\nformat = \"le\"\n"
                            "counter = \"bench\"\nstart = 100\n");
    }
    void TearDown() override {
        EmulatorWindowTest::TearDown();
        qunsetenv("TOLVIK_COM1");
    }

    // A new chip in the socket: a programmer of its own, which writes the chip's memory
    // to dump<N>.hex when it goes.
    void newChip(std::vector<std::string> faults = {}) {
        std::vector<std::string> args{"--chip", "AT89C2051", "--no-pace",      "--link",
                                      m_line,   "--dump",    dumpOf(m_chips++)};
        for (const std::string& fault : faults) args.insert(args.end(), {"--fault", fault});
        plug(args, m_line);
    }
    std::string dumpOf(int chip) const { return path("dump" + std::to_string(chip) + ".hex"); }
    // Every chip's memory, its programmer unplugged.
    std::vector<std::vector<std::uint8_t>> chips() {
        emu.reset();
        std::vector<std::vector<std::uint8_t>> memories;
        for (int i = 0; i < m_chips; ++i) memories.push_back(ReadDump(dumpOf(i)));
        return memories;
    }

    ProductionWindow& window() { return *form->productionWindow(); }
    static std::string text(QLabel* label) { return label->text().toStdString(); }

    std::vector<PartRecord> records() { return production::PartStore::open(path("parts.db"))->list({}); }

    std::string firmware, job;

private:
    std::string m_line;
    int m_chips = 0;
};

TEST_F(ProductionWindowTest, AJobFromTheFileMenuShowsWhatItWillDo) {
    newChip();
    openWindowOnCom1();
    files.jobs.push_back(job);
    form->Job1->trigger();

    ASSERT_TRUE(window().isVisible());
    EXPECT_EQ(text(window().jobLabel), job);
    EXPECT_NE(text(window().firmwareLabel).find("fw.hex"), std::string::npos);
    EXPECT_EQ(text(window().shaLabel), Sha256(kFirmware));
    EXPECT_EQ(text(window().chipLabel), "AT89C2051");
    EXPECT_EQ(text(window().commandLabel), "write");
    EXPECT_EQ(text(window().placementLabel), "0x7F0,4,le, from the store's counter \"bench\"");
    EXPECT_EQ(text(window().nextLabel), "100");
    EXPECT_NE(text(window().storeLabel).find("parts.db"), std::string::npos);
    EXPECT_EQ(text(window().resultLabel), "READY");
    EXPECT_TRUE(window().startButton->isEnabled());
    EXPECT_FALSE(window().stopButton->isEnabled());
    // The main window keeps its layout.
    EXPECT_EQ(form->ClientArea->size(), QSize(499, 365));
}

TEST_F(ProductionWindowTest, ThreeStartsProgramThreePartsWithThreeNumbersThatTheStoreHolds) {
    newChip();
    openWindowOnCom1();
    form->openJob(job);
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));

    // Each way an operator starts a part: Enter, the button, the foot switch's F9.
    const std::function<void()> starts[] = {
        [this] { QTest::keyClick(&window(), Qt::Key_Return); },
        [this] { window().startButton->click(); },
        [this] { QTest::keyClick(&window(), Qt::Key_F9); },
    };
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        if (part > 0) newChip();
        starts[part]();
        EXPECT_EQ(text(window().resultLabel), "PASS") << window().logView->toPlainText().toStdString();
        EXPECT_EQ(text(window().serialLabel), std::to_string(100 + part));
        EXPECT_EQ(text(window().nextLabel), std::to_string(101 + part));
    }
    EXPECT_EQ(text(window().passedLabel), "3");
    EXPECT_EQ(text(window().failedLabel), "0");
    EXPECT_EQ(text(window().voidedLabel), "0");
    EXPECT_EQ(text(window().yieldLabel), "100.0 %");
    ASSERT_EQ(window().recordsList->topLevelItemCount(), 3);
    EXPECT_EQ(window().recordsList->topLevelItem(0)->text(0), QStringLiteral("102"));  // newest first
    EXPECT_EQ(window().recordsList->topLevelItem(0)->text(1), QStringLiteral("passed"));

    const auto stored = records();
    const auto memories = chips();
    ASSERT_EQ(stored.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].state, PartState::Passed);
        EXPECT_EQ(stored[i].serial, 100 + i);
        EXPECT_EQ(stored[i].counter, "bench");
        EXPECT_EQ(stored[i].command, "write");
        EXPECT_EQ(NumberInChip(memories[i]), 100 + i);
        EXPECT_EQ(stored[i].sha256, DigestOfChip(memories[i]));
        for (int a = 0; a < 0x20; ++a)
            ASSERT_EQ(memories[i][std::size_t(a)], memories[0][std::size_t(a)]) << a;  // the same firmware
    }
    EXPECT_EQ(memories[0][0], 0x02);
    EXPECT_EQ(memories[0][0x1F], 0x0A);
}

// A chip that fails its verify is a FAIL that names the step; its number is spent with it
// and never given to the next part.
TEST_F(ProductionWindowTest, AFaultyChipFailsWithItsStepAndTheNextPartTakesTheNextNumber) {
    newChip({"verify-mismatch=0013"});
    openWindowOnCom1();
    form->openJob(job);
    window().startButton->click();

    EXPECT_EQ(text(window().resultLabel), "FAIL: verify");
    EXPECT_NE(text(window().reasonLabel).find("0013H"), std::string::npos) << text(window().reasonLabel);
    EXPECT_EQ(text(window().serialLabel), "100");

    newChip();
    window().startButton->click();
    EXPECT_EQ(text(window().resultLabel), "PASS");
    EXPECT_EQ(text(window().serialLabel), "101");
    EXPECT_EQ(text(window().passedLabel), "1");
    EXPECT_EQ(text(window().failedLabel), "1");
    EXPECT_EQ(text(window().yieldLabel), "50.0 %");

    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].state, PartState::Failed);
    EXPECT_EQ(stored[0].serial, 100u);
    EXPECT_EQ(stored[0].failedStep, "verify");
    EXPECT_EQ(stored[1].state, PartState::Passed);
    EXPECT_EQ(stored[1].serial, 101u);
}

// Stop cancels the part under way, as the progress dialog's Cancel does: the part fails,
// the program goes on, and the next part runs.
TEST_F(ProductionWindowTest, StopCancelsThePartAndTheWindowGoesOn) {
    newChip();
    openWindowOnCom1();
    form->openJob(job);
    // Stopped as the part's transfer reports its fourth byte: told at once by the bar.
    bool stopWasEnabled = false;
    QObject::connect(window().progressBar, &QProgressBar::valueChanged, &window(), [&](int value) {
        if (value < 4 || !window().running() || stopWasEnabled) return;
        stopWasEnabled = window().stopButton->isEnabled();
        window().stopButton->click();
        window().stopButton->click();  // a second Stop is no second interrupt
    });
    window().startButton->click();

    EXPECT_TRUE(stopWasEnabled);
    EXPECT_EQ(text(window().resultLabel).rfind("FAIL", 0), 0u) << text(window().resultLabel);
    EXPECT_EQ(window().progressBar->value(), 0);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].state, PartState::Failed);

    newChip();
    window().startButton->click();
    EXPECT_EQ(text(window().resultLabel), "PASS");
    EXPECT_EQ(text(window().serialLabel), "101");
}

// While a part runs it holds the port: the main window let go of it and keeps its own
// buttons off the line until the part is over.
TEST_F(ProductionWindowTest, ThePartTakesThePortFromTheMainWindow) {
    newChip();
    openWindowOnCom1();
    ASSERT_TRUE(form->link().isOpen());
    form->openJob(job);
    bool mainEnabledDuringPart = true;
    QObject::connect(window().progressBar, &QProgressBar::valueChanged, &window(), [&](int value) {
        if (value > 0 && window().running()) mainEnabledDuringPart = form->ClientArea->isEnabled();
    });
    window().startButton->click();

    EXPECT_EQ(text(window().resultLabel), "PASS") << window().logView->toPlainText().toStdString();
    EXPECT_FALSE(mainEnabledDuringPart);
    EXPECT_TRUE(form->ClientArea->isEnabled());
    EXPECT_FALSE(form->link().isOpen());
    EXPECT_EQ(form->ComportBox->currentIndex(), -1);
}

// A Start while the main window's own operation exchanges with the programmer takes
// nothing from it: no part starts, and the operation ends as it would have.
TEST_F(ProductionWindowTest, NoPartStartsWhileTheMainWindowExchanges) {
    newChip();
    openWindowOnCom1();
    chooseChip("AT89C2051");
    form->openJob(job);
    OnFirstShow show(form->Form1, [&] { window().startButton->click(); });
    form->readbutton->click();           // the save dialog is cancelled: the chip is read all the same
    EXPECT_TRUE(form->link().isOpen());  // the part did not take the port from under the read
    EXPECT_EQ(form->imageWindow()->chipModel->rowCount(), 0x800 / 16);  // the read went on to its end
    EXPECT_TRUE(records().empty());
    EXPECT_NE(window().logView->toPlainText().indexOf(QStringLiteral("using the port")), -1);
}

// A job that cannot be used says why, and no part can be started.
TEST_F(ProductionWindowTest, AJobThatCannotBeUsedSaysWhy) {
    newChip();
    openWindowOnCom1();
    std::ofstream(firmware) << ":00000001FF\r\n";  // changed since the job named its SHA-256
    form->openJob(job);
    EXPECT_EQ(text(window().resultLabel), "NO JOB");
    EXPECT_NE(text(window().reasonLabel).find("SHA-256"), std::string::npos) << text(window().reasonLabel);
    EXPECT_FALSE(window().startButton->isEnabled());
    window().startButton->click();
    EXPECT_EQ(records().size(), 0u);
}

// What an operator and a screen reader find: each part under its name, its value readable.
TEST_F(ProductionWindowTest, ItsPartsAreNamedAndTheirValuesReadable) {
    newChip();
    openWindowOnCom1();
    form->openJob(job);
    window().startButton->click();
    const std::pair<QWidget*, const char*> named[] = {
        {window().startButton, "Start"},  {window().stopButton, "Stop"},    {window().resultLabel, "Result"},
        {window().serialLabel, "Serial"}, {window().passedLabel, "Passed"}, {window().failedLabel, "Failed"},
        {window().voidedLabel, "Voided"},
    };
    for (const auto& [widget, name] : named) {
        SCOPED_TRACE(name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), name);
    }
    const auto description = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description).toStdString();
    };
    EXPECT_EQ(description(window().resultLabel), "PASS");
    EXPECT_EQ(description(window().serialLabel), "100");
    EXPECT_EQ(description(window().passedLabel), "1");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window())->role(), QAccessible::Window);
}

// A part that a command line left reserved when it was killed is voided when the window
// opens the job on the same store, and counted.
TEST_F(ProductionWindowTest, APartAbandonedByAnotherProcessCountsAsVoided) {
    // A child that reserved a part of this job and ended without a word stands for a
    // command line that was killed in the middle of a chip.
    const std::string jobHash = production::JobHash(production::ApplyJob(job, {}), Sha256(kFirmware));
    const pid_t child = fork();
    if (child == 0) {
        PartRecord part;
        part.command = "write";
        part.job = jobHash;
        production::PartStore::open(path("parts.db"))->reserve(part, production::CounterChoice{"bench", 100, 1});
        std::_Exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(records().size(), 1u);
    ASSERT_EQ(records()[0].state, PartState::Reserved);

    newChip();
    openWindowOnCom1();
    form->openJob(job);
    EXPECT_EQ(text(window().voidedLabel), "1") << window().logView->toPlainText().toStdString();
    EXPECT_EQ(text(window().nextLabel), "101");  // its number stays spent
    window().startButton->click();
    EXPECT_EQ(text(window().serialLabel), "101");
    EXPECT_EQ(records()[0].state, PartState::Voided);
}

}  // namespace
}  // namespace tolvik::test
