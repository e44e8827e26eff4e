// SPDX-License-Identifier: GPL-3.0-or-later
// The window against a virtual programmer that misbehaves: slow, silent, talking
// garbage, losing a character, or unplugged in the middle of an operation. Whatever it
// does, the program must never claim a success it did not have (a "Pass.", a saved file,
// a found chip), must keep the window usable, and must work again once a sound
// programmer is plugged in and the port is chosen again.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/chip_table.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"
#include "support/emulator_process.h"
#include "support/recording_messages.h"
#include "support/skip_ahead_clock.h"
#include "ui/emulator_window_fixture.h"
#include "ui/progress.h"
#include "ui/speed_button.h"

namespace tolvik {
namespace {

using test::RecordingMessages;

// 19 bytes in two records, a stray blank between them in the chip.
constexpr const char* kHexText =
    ":10000000020003787F7679E4F6D8FDF5A0F5B0F5D4\r\n"
    ":03001000C0E0221A\r\n"
    ":00000001FF\r\n";

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Operation { Program, Verify, Read, Search };

const char* Name(Operation op) {
    switch (op) {
        case Operation::Program: return "program";
        case Operation::Verify: return "verify";
        case Operation::Read: return "read";
        case Operation::Search: return "search";
    }
    return "?";
}

// The window against a programmer on a --link path of the test's own, so that a sound
// programmer can be plugged in again under the same name after a fault.
class ProgrammerFaults : public test::EmulatorWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m_link = path("com1");
        m_hexFile = path("in.hex");
        std::ofstream(m_hexFile, std::ios::binary) << kHexText;
        m_savePath = path("read.hex");
    }

    // Puts a programmer holding `chip` on the line (unplugging the one before), with the
    // test's file already in its memory unless `erased`.
    void plugProgrammer(int chip, std::vector<std::string> extra, bool erased = false) {
        std::vector<std::string> args{"--chip", std::string(BuiltInChips().at(chip)->name), "--link", m_link,
                                      "--no-pace", "--dump", path("dump.hex")};
        if (!erased) {
            args.push_back("--load");
            args.push_back(m_hexFile);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        plug(std::move(args), m_link);
    }

    // The window with COM1 chosen, `chip` chosen by hand and the test's file loaded.
    void openWindow(int chip) {
        openWindowOnCom1();
        if (HasFatalFailure()) return;
        choose(form->cpubox, chip);
        load(m_hexFile);
        ASSERT_TRUE(messages.shown.empty());
    }

    // After the programmer was unplugged: the link notices the line gone while the window
    // pumps (an unplugged adapter is seen at once), then the user chooses COM1 again.
    void replugAndChoosePortAgain(int chip, bool erased = false) {
        plugProgrammer(chip, {}, erased);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (form->link().isOpen() && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        errors.shown.clear();
        messages.shown.clear();
        choosePort();
        ASSERT_TRUE(form->link().isOpen()) << (messages.shown.empty() ? "" : messages.shown.front());
    }

    void choosePort() { choose(form->ComportBox, 0); }

    SpeedButton* button(OperationId c) const {
        switch (c) {
            case OperationId::Erase: return form->erasbutton;
            case OperationId::BlankCheck: return form->blankbutton;
            case OperationId::Program: return form->progbutton;
            case OperationId::Verify: return form->verifybutton;
            case OperationId::Read: return form->readbutton;
            case OperationId::Lock2: return form->Lock2button;
            case OperationId::CpuSearch: return form->Searchbutton;
            case OperationId::FuseProgramming: return form->spienbutton;
            case OperationId::Auto: return form->Autobutton;
            default: return nullptr;
        }
    }

    void run(Operation op) {
        std::filesystem::remove(m_savePath);
        files.saves.push_back(m_savePath);
        switch (op) {
            case Operation::Program: form->progbutton->click(); break;
            case Operation::Verify: form->verifybutton->click(); break;
            case Operation::Read: form->readbutton->click(); break;
            case Operation::Search:
                form->cpubox->setCurrentIndex(-1);
                form->Searchbutton->click();
                break;
        }
        files.saves.clear();
    }

    // What the chip holds: the programmer's memory dump, written when it is stopped.
    std::string chipAfterStop() {
        emu->stop();
        return ReadWholeFile(path("dump.hex"));
    }

    // The HEX text of the test's file over the whole of `chip`, erased bytes FF.
    std::string expectedRead(int chip) const {
        auto image = std::make_unique<MemoryImage>();
        for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = 0xFF;
        std::uint16_t count = 0;
        RecordingMessages quiet;
        Getfilehex(m_hexFile, *image, count, quiet);
        return HexFileText(*image, BuiltInChips().saveEndAddress(BuiltInChips().at(chip)));
    }

    // True when the operation claimed success: the judgement a user makes of the window.
    bool claimedSuccess(Operation op) const {
        switch (op) {
            case Operation::Program:
            case Operation::Verify: return form->statusLine(1) == "Pass.";
            case Operation::Read: return std::filesystem::exists(m_savePath);
            case Operation::Search: return form->cpubox->currentIndex() >= 0;
        }
        return false;
    }

    // The CPU search may find the chip before the fault strikes; it must never find one
    // that is not in the socket.
    bool claimedWrongly(Operation op, int chip) const {
        if (op == Operation::Search) return claimedSuccess(op) && form->cpubox->currentIndex() != chip;
        return claimedSuccess(op);
    }

    // The window is usable: no exchange left running, the operation buttons enabled, and
    // no progress dialog left standing, not even behind the error box of a lost port.
    void expectWindowUsable() const {
        EXPECT_FALSE(form->state().Exchanging);
        EXPECT_FALSE(form->Form1->isVisible());
        EXPECT_TRUE(errors.overDialog.empty()) << "error box over the progress dialog: " << errors.overDialog.front();
        for (OperationId c : {OperationId::Program, OperationId::Verify, OperationId::Read, OperationId::Erase,
                          OperationId::BlankCheck, OperationId::CpuSearch, OperationId::Auto})
            EXPECT_TRUE(form->observer().buttonOf(c)->isEnabled())
                << "operation " << static_cast<int>(c) << " left disabled";
    }

    std::string m_link;
    std::string m_hexFile;
    std::string m_savePath;
};

// ---- faults in the middle of an operation ----------------------------------------------

struct FaultCase {
    const char* fault;
    Operation op;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << Name(c.op) << " with " << c.fault; }

class MisbehavingProgrammer : public ProgrammerFaults, public ::testing::WithParamInterface<FaultCase> {};

// The operation must not claim what did not happen; once a sound programmer is back and
// the port is chosen again, the same operation succeeds.
TEST_P(MisbehavingProgrammer, ClaimsNoSuccessKeepsTheWindowAndWorksAfterThePortIsChosenAgain) {
    const FaultCase& c = GetParam();
    const bool hangUp = std::string(c.fault).starts_with("hangup");
    // Program starts on an erased chip; the others read back or compare the file's bytes.
    const bool erased = c.op == Operation::Program;
    plugProgrammer(kAT89C2051, {"--fault", c.fault}, erased);
    openWindow(kAT89C2051);

    run(c.op);
    EXPECT_FALSE(claimedWrongly(c.op, kAT89C2051)) << form->statusLine(0) << " / " << form->statusLine(1);
    EXPECT_NE(form->statusLine(1), "Pass.");
    EXPECT_EQ(errors.shown.size(), hangUp ? 1u : 0u);
    expectWindowUsable();

    replugAndChoosePortAgain(kAT89C2051, erased);
    run(c.op);
    EXPECT_TRUE(claimedSuccess(c.op)) << form->statusLine(0) << " / " << form->statusLine(1);
    EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();
    if (c.op == Operation::Read) {
        EXPECT_TRUE(ReadWholeFile(m_savePath) == expectedRead(kAT89C2051)) << "the saved file is not the chip";
    }
    if (c.op == Operation::Search) {
        EXPECT_EQ(form->cpubox->currentIndex(), kAT89C2051);
    }
    if (c.op == Operation::Program) {
        EXPECT_TRUE(chipAfterStop() == expectedRead(kAT89C2051)) << "the chip does not hold the file";
    }
    expectWindowUsable();
}

// Garbage is tested on its own below: the replies still come whole after it.
INSTANTIATE_TEST_SUITE_P(
    Faults, MisbehavingProgrammer,
    ::testing::Values(FaultCase{"silent", Operation::Program}, FaultCase{"silent", Operation::Verify},
                      FaultCase{"silent", Operation::Read}, FaultCase{"silent", Operation::Search},
                      FaultCase{"drop-char=15", Operation::Program}, FaultCase{"drop-char=15", Operation::Verify},
                      FaultCase{"drop-char=700", Operation::Read}, FaultCase{"drop-char=3", Operation::Search},
                      // A character that is no hex digit, in the middle of byte 349.
                      FaultCase{"noise=700", Operation::Read},
                      FaultCase{"hangup-after=40", Operation::Program},
                      FaultCase{"hangup-after=40", Operation::Verify},
                      FaultCase{"hangup-after=200", Operation::Read},
                      FaultCase{"hangup-after=30", Operation::Search}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        std::string name = std::string(Name(info.param.op)) + "_" + info.param.fault;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Stray characters before the timed replies must not be taken for them, and must not
// spoil what the packets carry: the operations give exactly a prompt programmer's result.
TEST_F(ProgrammerFaults, GarbageBeforeTimedRepliesChangesNoResult) {
    plugProgrammer(kAT89C2051, {"--fault", "garbage"}, /*erased=*/true);
    openWindow(kAT89C2051);
    run(Operation::Program);
    EXPECT_EQ(form->statusLine(1), "Pass.");
    run(Operation::Verify);
    EXPECT_EQ(form->statusLine(1), "Pass.");
    run(Operation::Read);
    EXPECT_TRUE(ReadWholeFile(m_savePath) == expectedRead(kAT89C2051)) << "the saved file is not the chip";
    run(Operation::Search);
    EXPECT_EQ(form->cpubox->currentIndex(), kAT89C2051);
    EXPECT_TRUE(errors.shown.empty());
}

// ---- the adapter unplugged -------------------------------------------------------------

struct UnplugCase {
    const char* what;
    OperationId button;
    int afterCharacters;  // received by the programmer before the line goes
};

void PrintTo(const UnplugCase& c, std::ostream* os) { *os << c.what; }

class UnpluggedAdapter : public ProgrammerFaults, public ::testing::WithParamInterface<UnplugCase> {};

// One clear error box naming the lost port, no hang, and the window usable afterwards.
TEST_P(UnpluggedAdapter, ShowsOneErrorBoxNamingThePort) {
    const UnplugCase& c = GetParam();
    plugProgrammer(kAT89S8252, {"--fault", "hangup-after=" + std::to_string(c.afterCharacters)});
    openWindow(kAT89S8252);
    files.saves.push_back(m_savePath);

    const auto started = std::chrono::steady_clock::now();
    button(c.button)->click();  // as the user clicks: the top-level handler shows what it throws
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    ASSERT_EQ(errors.shown.size(), 1u) << "messages: " << messages.shown.size() << " log: " << form->statusLine(0) << " / " << form->statusLine(1);
    EXPECT_EQ(errors.shown[0], "the programmer's port " + m_link + " was lost (hung up)");
    EXPECT_FALSE(std::filesystem::exists(m_savePath));
    EXPECT_NE(form->statusLine(1), "Pass.");
    EXPECT_FALSE(form->link().isOpen());
    expectWindowUsable();

    // The port works again once chosen again (the search disables no button of its own).
    replugAndChoosePortAgain(kAT89S8252);
    form->cpubox->setCurrentIndex(-1);
    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), kAT89S8252);
    EXPECT_TRUE(errors.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachOperation, UnpluggedAdapter,
    ::testing::Values(UnplugCase{"erase", OperationId::Erase, 5}, UnplugCase{"blank check", OperationId::BlankCheck, 5},
                      UnplugCase{"program", OperationId::Program, 30}, UnplugCase{"verify", OperationId::Verify, 30},
                      UnplugCase{"read", OperationId::Read, 100}, UnplugCase{"lock", OperationId::Lock2, 5},
                      UnplugCase{"CPU search", OperationId::CpuSearch, 20},
                      UnplugCase{"fuse programming", OperationId::FuseProgramming, 5},
                      UnplugCase{"auto sequence", OperationId::Auto, 40}),
    [](const ::testing::TestParamInfo<UnplugCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- a slow programmer ------------------------------------------------------------------

class SlowProgrammer : public ProgrammerFaults, public ::testing::WithParamInterface<int> {
public:
    std::vector<std::string> session(const std::vector<std::string>& extra, bool withRead) {
        plugProgrammer(kAT90S1200, extra, /*erased=*/true);
        openWindow(kAT90S1200);
        std::vector<std::string> seen;
        const auto note = [&](const char* step) {
            std::string line = std::string(step) + ":";
            for (int i = 0; i < 4; ++i) line += " [" + form->statusLine(i) + "]";
            line += " chip " + std::to_string(form->cpubox->currentIndex()) + " fuses [" +
                    form->Fusebox->text().toStdString() + "] errors " + std::to_string(errors.shown.size()) +
                    " messages " + std::to_string(messages.shown.size());
            seen.push_back(line);
        };
        run(Operation::Search);
        note("search");
        form->erasbutton->click();
        note("erase");
        form->blankbutton->click();
        note("blank check");
        run(Operation::Program);
        note("program");
        run(Operation::Verify);
        note("verify");
        if (withRead) {
            run(Operation::Read);
            seen.push_back(ReadWholeFile(m_savePath));
        }
        form->RadioButton2->click();  // SPI off
        form->spienbutton->click();
        note("fuses");
        form->Lock2button->click();
        note("lock");
        form.reset();
        return seen;
    }
};

// Every result is the one a prompt programmer gives. The read of the whole chip, a round
// trip per byte, takes 16 s at 16 ms and is left out at 50 ms.
TEST_P(SlowProgrammer, GivesThePromptProgrammersResults) {
    const int latency = GetParam();
    const bool withRead = latency <= 16;
    const std::vector<std::string> prompt = session({}, withRead);
    const std::vector<std::string> slow = session({"--latency", std::to_string(latency)}, withRead);
    ASSERT_EQ(prompt.size(), slow.size());
    for (std::size_t i = 0; i < prompt.size(); ++i) EXPECT_TRUE(prompt[i] == slow[i]) << prompt[i] << "\n" << slow[i];
    EXPECT_NE(prompt[3].find("[Pass.]"), std::string::npos) << prompt[3];  // the program step passed
}

INSTANTIATE_TEST_SUITE_P(Latency, SlowProgrammer, ::testing::Values(16, 50),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

// ---- a long session --------------------------------------------------------------------

double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// What the program holds that a leak would pile up, counted rather than weighed: every
// widget alive, every object under the application and under each top-level widget, and
// the open descriptors and the threads of the process. (The resident memory also moves with
// how the allocator keeps and returns its pages, and is only reported.)
struct Holdings {
    qsizetype widgets = 0;
    qsizetype objects = 0;
    int descriptors = 0;
    int threads = 0;
    bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Holdings& h) {
    return out << h.widgets << " widgets, " << h.objects << " objects, " << h.descriptors << " descriptors, "
               << h.threads << " threads";
}

int EntriesOf(const char* folder) {
    int count = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored))
        ++count;
    return count;
}

Holdings HoldingsNow() {
    Holdings h;
    h.widgets = QApplication::allWidgets().size();
    h.objects = QCoreApplication::instance()->findChildren<QObject*>().size();
    for (const QWidget* top : QApplication::topLevelWidgets()) h.objects += top->findChildren<QObject*>().size();
    h.descriptors = EntriesOf("/proc/self/fd");
    h.threads = EntriesOf("/proc/self/task");
    return h;
}

// 200 auto sequences in a row without a failure and without the program growing: after
// the 200th it holds what it held after the 10th. The erase's success is 550 ms of
// silence and the lock pauses 200 ms: against a programmer that answers at once, silence
// is skipped after 150 ms (a reply later than that would be missed: on a loaded machine
// too, the virtual programmer answers well within it) and pauses take a tenth.
TEST_F(ProgrammerFaults, TwoHundredAutoSequencesPassWithoutGrowing) {
    clock.setQuiet(150, 10);
    plugProgrammer(kAT89S8252, {});
    openWindow(kAT89S8252);
    double startMiB = 0;
    Holdings start;
    for (int run = 1; run <= 200; ++run) {
        form->Autobutton->click();
        ASSERT_EQ(form->statusLine(0), "Lock3 :") << "sequence " << run << ": " << form->statusLine(1);
        ASSERT_EQ(form->statusLine(1), "Pass.") << "sequence " << run;
        if (run == 10) {  // once the first runs have warmed everything up
            startMiB = ResidentMiB();
            start = HoldingsNow();
        }
    }
    const double endMiB = ResidentMiB();
    RecordProperty("resident_mib_after_10", std::to_string(startMiB));
    RecordProperty("resident_mib_after_200", std::to_string(endMiB));
    std::printf("resident memory: %.1f MiB after 10 sequences, %.1f MiB after 200\n", startMiB, endMiB);
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(HoldingsNow(), start) << "after 200 sequences, against after 10";
}

}  // namespace
}  // namespace tolvik
