// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU search in the real window against the virtual programmer: the chip it selects,
// the settings it makes for the chip's family, the fuse status it shows, and the bytes it
// sends, byte for byte.
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <array>
#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "device/chip_table.h"
#include "support/pty_pair.h"
#include "ui/emulator_window_fixture.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {


// The four signature exchanges: each digit's frame, the XON that wakes the programmer, the
// four that bring the code, and the XOFF that ends it.
std::string SignatureExchanges() {
    std::string bytes;
    for (char d = '1'; d <= '4'; ++d) bytes += Frame("0B", "0000", d) + kXon + std::string(4, '\x11') + kXoff;
    return bytes;
}

class CpuSearchTest : public EmulatorWindowTest {
protected:
    struct Enabled {
        bool fuseButton, spi, secondFuse, lock3;
        bool operator==(const Enabled&) const = default;
    };
    Enabled enabled() const {
        EXPECT_EQ(form->RadioButton1->isEnabled(), form->RadioButton2->isEnabled());
        EXPECT_EQ(form->RadioButton3->isEnabled(), form->RadioButton4->isEnabled());
        return {form->spienbutton->isEnabled(), form->RadioButton1->isEnabled(), form->RadioButton3->isEnabled(),
                form->Lock3button->isEnabled()};
    }
    std::string fusebox() const { return form->Fusebox->text().toStdString(); }
    std::string caption() const { return form->GroupBox1->title().toStdString(); }
    std::string algo() const { return form->Algo->currentText().toStdString(); }
};

// The search makes its own settings: it leaves the End Buffer list that the generic entry
// showed, and never touches the log or sends ENQ.
TEST_F(CpuSearchTest, FindsAT89S8252AndShowsItsSpiFuse) {
    start("AT89S8252");
    choose(form->cpubox, kGenericChip);
    form->status->setPlainText(QStringLiteral("before"));
    form->Searchbutton->click();

    EXPECT_EQ(form->cpubox->currentIndex(), kAT89S8252);
    EXPECT_EQ(form->state().DeviceFamily, Family::AT89S);
    EXPECT_EQ(algo(), "AT89SXXXX");
    EXPECT_EQ(enabled(), (Enabled{true, true, false, true}));
    EXPECT_EQ(fusebox(), "SPI=Enabled ");
    EXPECT_EQ(caption(), "FSTRT");
    EXPECT_FALSE(form->endbuffbox->isHidden());
    EXPECT_EQ(form->status->toPlainText().toStdString(), "before");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(finish().received, SignatureExchanges() + Frame("09", "0000", '3') + kXon);
    EXPECT_TRUE(errors.shown.empty());
}

// The RCEN fuse is enabled first through the fuse button, so that the status reads "21".
// A chip chosen by hand in between puts the caption back to FSTRT; the search's own match
// names RCEN again.
TEST_F(CpuSearchTest, FindsAT90S1200WithRcenAndShowsBothFuses) {
    start("AT90S1200");
    choose(form->cpubox, kAT90S1200);
    form->RadioButton1->setChecked(true);
    form->RadioButton3->setChecked(true);
    form->spienbutton->click();
    ASSERT_EQ(log(), (std::vector<std::string>{"Fuse", "Pass.", "Pass."}));
    choose(form->cpubox, kAT89C51);
    ASSERT_EQ(caption(), "FSTRT");

    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), kAT90S1200);
    EXPECT_EQ(form->state().DeviceFamily, Family::AT90S);
    EXPECT_EQ(algo(), "AT90SXXXX");
    EXPECT_EQ(caption(), "RCEN");
    EXPECT_EQ(enabled(), (Enabled{true, true, true, false}));
    EXPECT_EQ(fusebox(), "SPI=Ena:Rcen=Ena ");
    EXPECT_EQ(log(), (std::vector<std::string>{"Fuse", "Pass.", "Pass."}));
    EXPECT_EQ(finish().received, Frame("04", "0001", '4') + Frame("04", "0003", '4') + SignatureExchanges() +
                                     Frame("09", "0000", '4') + kXon);
}

// With nothing answering, nothing is selected: with no chip before the search changes only
// the caption; with AT89C51 chosen before it makes the family-2 settings again, and the
// fuse text stays.
TEST_F(CpuSearchTest, WithNoReplyKeepsWhatWasChosenBefore) {
    start("AT89S8252", {"--fault", "silent"});
    form->GroupBox1->setTitle(QStringLiteral("RCEN"));
    const Enabled atStart = enabled();
    const std::string algoAtStart = algo();
    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), -1);
    EXPECT_EQ(form->state().DeviceFamily, Family::None);
    EXPECT_EQ(enabled(), atStart);
    EXPECT_EQ(algo(), algoAtStart);
    EXPECT_EQ(caption(), "FSTRT");
    EXPECT_EQ(fusebox(), "");

    choose(form->cpubox, kAT89C51);
    form->Fusebox->setText(QStringLiteral("SPI=Enabled "));
    form->Lock3button->setEnabled(false);  // as other code might leave them
    form->spienbutton->setEnabled(true);
    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), kAT89C51);
    EXPECT_EQ(form->state().DeviceFamily, Family::AT89C5X);
    EXPECT_EQ(algo(), "AT89C5X");
    EXPECT_EQ(enabled(), (Enabled{false, false, false, true}));
    EXPECT_EQ(fusebox(), "SPI=Enabled ");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(finish().received, SignatureExchanges() + SignatureExchanges());
}

TEST_F(CpuSearchTest, WithoutAPortAsksForOneAndSendsNothing) {
    start("AT89S8252");
    choose(form->ComportBox, 2);  // the empty entry: the port stays open but is not chosen
    form->GroupBox1->setTitle(QStringLiteral("RCEN"));
    form->state().LastPacket = "72FF";
    form->Searchbutton->click();
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Select ComPort"}));
    EXPECT_EQ(caption(), "FSTRT");
    EXPECT_EQ(form->state().LastPacket, "");
    EXPECT_EQ(form->cpubox->currentIndex(), -1);
    form->link().SendText(kEnq);  // a mark: all that went out before it is recorded by now
    EXPECT_EQ(finish().received, kEnq);
}

// Over a paced line whose adapter holds each reply back, as USB adapters do (16 ms by
// default) or a busy machine does further: the replies come after the fixed pauses.
struct LatencyCase {
    int latencyMs;
    const char* chip;
    int index;
    const char* fuse;
};

class CpuSearchLatencyTest : public CpuSearchTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(CpuSearchLatencyTest, FindsTheChipAndItsFusesThoughTheRepliesAreLate) {
    const LatencyCase& c = GetParam();
    start(c.chip, {"--latency", std::to_string(c.latencyMs)}, /*paced=*/true);
    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), c.index);
    EXPECT_EQ(fusebox(), c.fuse);
    EXPECT_EQ(finish().received.size(), SignatureExchanges().size() + 12);
}

INSTANTIATE_TEST_SUITE_P(Adapters, CpuSearchLatencyTest,
                         ::testing::Values(LatencyCase{16, "AT89S8252", kAT89S8252, "SPI=Enabled "},
                                           LatencyCase{16, "AT90S2313", kAT90S2313, "SPI=Ena:Fstrt=Dis "},
                                           LatencyCase{50, "AT89S8252", kAT89S8252, "SPI=Enabled "},
                                           LatencyCase{50, "AT90S2313", kAT90S2313, "SPI=Ena:Fstrt=Dis "}),
                         [](const auto& info) {
                             return std::string(info.param.chip) + "_" + std::to_string(info.param.latencyMs) + "ms";
                         });


// ---- replies the virtual programmer never gives ---------------------------------------------

// A programmer that answers each signature digit and the fuse status with texts of the
// test's choosing, in the way the real one paces them: one character per XON after the
// first, the fuse status on the XON after its frame.
class ScriptedProgrammer {
public:
    ScriptedProgrammer(test::PtyPair& pty, std::array<std::string, 4> signatures, std::string fuse)
        : m_pty(pty), m_signatures(std::move(signatures)), m_fuse(std::move(fuse)), m_thread([this] { run(); }) {}
    ~ScriptedProgrammer() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        std::string frame;
        bool inFrame = false;
        std::string answer;
        int xons = 0;
        bool fuse = false;
        while (!m_stop) {
            pollfd p{m_pty.masterFd(), POLLIN, 0};
            char c;
            if (::poll(&p, 1, 10) <= 0 || ::read(m_pty.masterFd(), &c, 1) != 1) continue;
            if (c == '\x18') {
                inFrame = true;
                frame.clear();
                continue;
            }
            if (inFrame) {
                frame += c;
                if (frame.size() < 10) continue;
                inFrame = false;
                const std::string code = frame.substr(1, 2);
                fuse = code == "09";
                answer = code == "0B" ? m_signatures[static_cast<std::size_t>(frame[8] - '1')] : m_fuse;
                xons = 0;
                continue;
            }
            if (c != '\x11') continue;
            if (fuse) {
                m_pty.write(answer);
                fuse = false;
            } else if (xons >= 1 && xons <= static_cast<int>(answer.size())) {
                m_pty.write(answer.substr(static_cast<std::size_t>(xons - 1), 1));
            }
            ++xons;
        }
    }

    test::PtyPair& m_pty;
    std::array<std::string, 4> m_signatures;
    std::string m_fuse;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct ScriptedCase {
    const char* what;
    std::array<std::string, 4> signatures;
    std::string fuse;
    int chip;             // selected afterwards, -1 for none
    const char* caption;  // of GroupBox1 afterwards
    const char* fusebox;  // afterwards; "old" stands before the search
};

// COM1 is the test's pseudo-terminal, with the scripted programmer on its other side.
class ScriptedPortTest : public MainWindowTest {
protected:
    void SetUp() override { form->link().setComDevice(1, pty.slavePath()); }
    test::PtyPair pty;
};

class CpuSearchScriptedTest : public ScriptedPortTest, public ::testing::WithParamInterface<ScriptedCase> {};

TEST_P(CpuSearchScriptedTest, MatchesExactlyAndTheLastMatchWins) {
    const ScriptedCase& c = GetParam();
    ScriptedProgrammer programmer(pty, c.signatures, c.fuse);
    choose(form->ComportBox, 0);
    form->Fusebox->setText(QStringLiteral("old"));
    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), c.chip);
    EXPECT_EQ(form->GroupBox1->title().toStdString(), c.caption);
    EXPECT_EQ(form->Fusebox->text().toStdString(), c.fusebox);
    EXPECT_TRUE(errors.shown.empty());
}

const std::string kNone = "FFFF";
INSTANTIATE_TEST_SUITE_P(
    Replies, CpuSearchScriptedTest,
    ::testing::Values(
        ScriptedCase{"LaterDigitWins", {"51FF", kNone, "52FF", kNone}, "", kAT89C52, "FSTRT", "old"},
        ScriptedCase{"LowerCaseIsNoCode", {kNone, kNone, "72ff", kNone}, "0", -1, "FSTRT", "old"},
        ScriptedCase{"StraddlingTwoCodes", {"1FF2", "FF21", kNone, kNone}, "", -1, "FSTRT", "old"},
        // RCEN, once matched, stays for a later AT90S2313 match in the same search; the
        // fuse texts follow the chip finally selected.
        ScriptedCase{"RcenStaysAfterALaterMatch", {"9001", kNone, kNone, "9101"}, "01", kAT90S2313, "RCEN",
                     "SPI=Dis:Fstrt=Ena "},
        ScriptedCase{"FuseReplyOutsideTheTable", {kNone, kNone, kNone, "9303"}, "11", kAT90S8535, "FSTRT", "old"},
        ScriptedCase{"At89sFuseDisabled", {kNone, kNone, "53FF", kNone}, "1", kAT89S53, "FSTRT", "SPI=Disabled "}),
    [](const auto& info) { return std::string(info.param.what); });

// A read cancelled with half a byte in leaves the collector collecting that half; the
// search begins its packets empty all the same. Taken over, the "2" and AT89C1051's
// "11FF" would make "21" and name AT89C2051.
TEST_F(ScriptedPortTest, AHalfByteLeftCollectingIsNoPartOfTheSignature) {
    ScriptedProgrammer programmer(pty, {"11FF", kNone, kNone, kNone}, "");
    choose(form->ComportBox, 0);
    PacketCollector& collector = form->link().packets();
    collector.setPacketSize(2);
    collector.setEnabled(true);
    pty.write("2");
    ASSERT_TRUE(pty.slaveHasInput(2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pty.slaveHasInput(); }, 2000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(collector.enabled());

    form->Searchbutton->click();
    EXPECT_EQ(form->cpubox->currentIndex(), kAT89C1051);
    EXPECT_EQ(form->state().DeviceFamily, Family::AT89CX051);
    EXPECT_TRUE(errors.shown.empty());
}

}  // namespace
}  // namespace tolvik::test
