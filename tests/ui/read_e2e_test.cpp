// SPDX-License-Identifier: GPL-3.0-or-later
// Read and save through the real window against the virtual programmer: every byte on
// the line, the status log, and the saved file against the chip's memory.
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <iterator>

#include "hexfile/hex_writer.h"
#include "link/protocol.h"
#include "ui/emulator_window_fixture.h"
#include "ui/gauge.h"
#include "ui/progress.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {

constexpr char kDigit = '1';  // AT89C2051: the AT89CX051 algorithm

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The program's side of a read of `bytes` bytes that runs to its end.
std::string ReadRequests(int bytes) {
    // The frame's ETX goes out later, with the XON for the first byte.
    std::string sent = Frame("06", "0000", kDigit) + XON;
    for (int i = 0; i < bytes; ++i) sent += std::string(2, XON);
    sent += std::string(2, XOFF);
    return sent;
}

class ReadTest : public EmulatorWindowTest {
protected:
    ReadTest() : image(std::make_unique<MemoryImage>()) {
        for (unsigned a = 0; a < 0x800; ++a) (*image)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a * 7 + (a >> 8));
    }

    // The emulator's chip filled from `image`; the read's log sits under an earlier line.
    void startWithFilledChip(std::vector<std::string> extra = {}) {
        ASSERT_TRUE(dir.isValid());
        const std::string chipFile = path("chip-memory.hex");
        WriteHexFile(chipFile, *image, 0x07FF);
        extra.insert(extra.begin(), {"--load", chipFile, "--dump", path("dump.hex")});
        startWithChip("AT89C2051", extra);
        if (HasFatalFailure()) return;
        form->status->setPlainText(QStringLiteral("earlier"));
    }

    std::unique_ptr<MemoryImage> image;
};

TEST_F(ReadTest, ReadsTheWholeChipAndSavesExactlyWhatItHolds) {
    startWithFilledChip();
    files.saves.push_back(path("chip.hex"));

    form->readbutton->click();

    const std::string expected = ReadRequests(2048) + std::string(1, ENQ);
    const test::Transcript bytes = transcript(expected.size());
    EXPECT_EQ(Shown(bytes.received), Shown(expected));
    EXPECT_EQ(bytes.sent.size(), 2u * 2049);  // the programmer answered every request
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(messages.asked.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_EQ(form->state().EndAddress, 0x07FF);
    EXPECT_EQ(form->Form1->windowTitle(), QStringLiteral("Reading"));
    EXPECT_EQ(form->Form1->Gauge1->maxValue(), 0x07FF);
    EXPECT_EQ(form->Form1->Gauge1->progress(), 0x07FF);
    EXPECT_FALSE(form->Form1->isVisible());

    emu->stop();  // writes the chip's memory as the dump
    const std::string saved = ReadFile(path("chip.hex"));
    EXPECT_EQ(saved, HexFileText(*image, 0x07FF));
    EXPECT_EQ(saved, ReadFile(path("dump.hex")));
}

TEST_F(ReadTest, TheGenericEntryReadsTwoBytesAndSavesOneRecord) {
    startWithFilledChip();
    chooseChip("ATXXXXXX");  // keeps the algorithm entry of the chip before
    ASSERT_EQ(form->Algo->currentText(), QStringLiteral("AT89CX051"));
    files.saves.push_back(path("two.hex"));

    form->readbutton->click();

    const std::string expected = ReadRequests(2) + std::string(1, ENQ);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    // The record's other 14 bytes are whatever the image held: nothing was loaded.
    MemoryImage& memory = form->state().CodeImage;
    EXPECT_EQ(memory[0], (*image)[0]);
    EXPECT_EQ(memory[1], (*image)[1]);
    const std::string saved = ReadFile(path("two.hex"));
    EXPECT_EQ(saved, HexFileText(memory, 1));
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 2);
}

TEST_F(ReadTest, CancelStopsTheStreamWithoutSaveOrEnq) {
    startWithFilledChip();
    files.saves.push_back(path("chip.hex"));
    // The window's events run by time, not after every byte: the click lands in the pass
    // after the gauge has shown 10, a few bytes later at most.
    int clickedAt = -1;
    whenProgressReaches(10, [this, &clickedAt] {
        clickedAt = form->Form1->Gauge1->progress();
        form->Form1->Button1->click();
    });

    form->readbutton->click();

    // Bytes 0 to clickedAt were taken; the wait for the next byte saw Cancel and still
    // asked once more.
    ASSERT_GE(clickedAt, 10);
    const std::string expected = ReadRequests(clickedAt + 2);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier", "Error"}));
    EXPECT_EQ(files.saves.size(), 1u);  // no save dialog
    EXPECT_FALSE(std::filesystem::exists(path("chip.hex")));
    EXPECT_FALSE(form->Form1->isVisible());

    // The next read starts cleanly.
    form->readbutton->click();
    EXPECT_EQ(ReadFile(path("chip.hex")), HexFileText(*image, 0x07FF));
}

TEST_F(ReadTest, ACancelledSaveStillEndsTheReadWithEnq) {
    startWithFilledChip();

    form->readbutton->click();  // the dialog is cancelled: no answer queued

    const std::string expected = ReadRequests(2048) + std::string(1, ENQ);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier"}));
    EXPECT_FALSE(form->Form1->isVisible());
    EXPECT_FALSE(std::filesystem::exists(path("chip.hex")));
}

TEST_F(ReadTest, AnExistingFileIsReplacedOnlyAfterYes) {
    startWithFilledChip();
    const std::string target = writeFile("chip.hex", "keep me\r\n");
    files.saves = {target, target};
    messages.answers = {false, true};

    form->readbutton->click();
    EXPECT_EQ(ReadFile(target), "keep me\r\n");
    form->readbutton->click();
    EXPECT_EQ(ReadFile(target), HexFileText(*image, 0x07FF));

    EXPECT_EQ(messages.asked, (std::vector<std::string>{"Do you want to overwrite?", "Do you want to overwrite?"}));
    // Both reads end with ENQ, whatever the answer.
    const std::string one = ReadRequests(2048) + std::string(1, ENQ);
    EXPECT_EQ(Shown(transcript(2 * one.size()).received), Shown(one + one));
}

// The programmer stops answering after 100 bytes. When the collector's timeout of 2184
// ticks runs out (here at once, by the clock), the read ends as a cancel does: the last
// packet is not stored again, nothing is saved, no ENQ.
TEST_F(ReadTest, AProgrammerThatFallsSilentEndsTheReadAsACancelDoes) {
    startWithFilledChip({"--fault", "silent-after=200"});
    files.saves.push_back(path("chip.hex"));
    form->state().CodeImage[100] = 0xEE;
    whenProgressReaches(99, [this] {
        clock.jump((PacketCollector::kTimeOutTicks + 2) * kTickMs);
        clock.wake();
    });

    form->readbutton->click();

    const std::string expected = ReadRequests(100);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier", "Error"}));
    EXPECT_EQ(form->state().CodeImage[99], (*image)[99]);
    EXPECT_EQ(form->state().CodeImage[100], 0xEE);
    EXPECT_EQ(form->Form1->Gauge1->progress(), 99);
    EXPECT_FALSE(form->Form1->isVisible());
    EXPECT_EQ(files.saves.size(), 1u);
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ReadTest, AFileErrorOfTheSaveEndsTheReadWithoutEnqAndClosesTheDialog) {
    startWithFilledChip();
    files.saves.push_back(path("no-such-folder/chip.hex"));

    form->readbutton->click();

    const std::string expected = ReadRequests(2048);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_NE(errors.shown[0].find("no-such-folder/chip.hex"), std::string::npos);
    EXPECT_FALSE(form->Form1->isVisible());  // the run is over, whatever ended it
    EXPECT_FALSE(form->state().Exchanging);  // the next operation is not refused
}

TEST_F(ReadTest, SilentPreconditionsSendNothing) {
    startWithFilledChip();
    choose(form->ComportBox, 2);
    form->readbutton->click();
    choose(form->ComportBox, 0);
    form->Algo->setCurrentIndex(-1);
    form->readbutton->click();

    EXPECT_EQ(Shown(transcript().received), Shown(""));
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(form->Form1->isVisible());
}

}  // namespace
}  // namespace tolvik::test
