// SPDX-License-Identifier: GPL-3.0-or-later
// Program and verify through the real window against the virtual programmer: every byte
// on the line and every line of the status log.
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <iterator>

#include "link/protocol.h"
#include "ui/emulator_window_fixture.h"
#include "ui/gauge.h"
#include "ui/progress.h"
#include "ui/speed_button.h"

namespace tolvik::test {
namespace {

// Two records of 16 bytes at 0000 and 0010, and the end record.
const std::string kRecord0 = ":10000000020030C2AF758160120040D2AF80FE0000C6";
const std::string kRecord1 = ":1000100012345678ABCDEF0102030405060708090A78";
const std::string kTwoRecords = kRecord0 + "\r\n" + kRecord1 + "\r\n:00000001FF\r\n";

constexpr char kDigit = '1';  // AT89C2051: the AT89CX051 algorithm

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The programmer's side of one record that it takes whole: ready, each byte, ACK.
std::string Accepted(std::size_t bytes) {
    return std::string(10, XON) + Repeat(std::string(2, XON), static_cast<int>(bytes)) + std::string(1, ACK);
}

class TransferTest : public EmulatorWindowTest {
protected:
    // Once the gauge has reached `progress`, ends the wait that runs then as if its 50
    // ticks had passed: the clock jumps and the wait wakes, instead of the test sleeping
    // 2.75 s.
    void timeOutAt(int progress) {
        whenProgressReaches(progress, [this] {
            clock.jump(60 * kTickMs);
            clock.wake();
        });
    }

    std::vector<std::string> pairs0 = PairsOf(kRecord0);
    std::vector<std::string> pairs1 = PairsOf(kRecord1);
};

TEST_F(TransferTest, ProgramsTheTwoRecordsAndPasses) {
    startWithChip("AT89C2051");
    load(writeFile("two.hex", kTwoRecords));
    ASSERT_EQ(form->state().LoadedByteCount, 32);

    form->progbutton->click();

    const std::string expected = RecordBytes("01", "0000", kDigit, pairs0) +
                                 RecordBytes("01", "0010", kDigit, pairs1) + std::string(1, ENQ);
    const test::Transcript bytes = transcript(expected.size());
    EXPECT_EQ(Shown(bytes.received), Shown(expected));
    EXPECT_EQ(Shown(bytes.sent), Shown(Accepted(16) + Accepted(16)));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_TRUE(form->progbutton->isEnabled());
    EXPECT_FALSE(form->Form1->isVisible());
    EXPECT_EQ(form->Form1->windowTitle(), QStringLiteral("Program"));
    EXPECT_EQ(form->Form1->Gauge1->maxValue(), 32);
    EXPECT_EQ(form->Form1->Gauge1->progress(), 32);
    EXPECT_TRUE(form->state().CancelRequested);  // the transfer's own close counts as one
}

TEST_F(TransferTest, AnUnansweredByteReportsTheAcknowledgedCount) {
    // Reply characters: 43 for the first record, then ten XON and four bytes' XON XON;
    // the first XON of the fifth byte is character 62.
    startWithChip("AT89C2051", {"--fault", "drop-char=62"});
    load(writeFile("two.hex", kTwoRecords));
    timeOutAt(20);

    form->progbutton->click();

    std::vector<std::string> firstFive(pairs1.begin(), pairs1.begin() + 5);
    std::string expected = RecordBytes("01", "0000", kDigit, pairs0) + RecordBytes("01", "0010", kDigit, firstFive);
    // The unanswered byte's record is closed by its XOFF all the same (the programmer would
    // take the next command as data otherwise), and no ENQ follows.
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Error Adress 0014"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Error Adress 0014H", "Faile."}));
    EXPECT_TRUE(form->progbutton->isEnabled());
    EXPECT_FALSE(form->Form1->isVisible());
}

TEST_F(TransferTest, VerifyOfAMatchingChipPassesAndEndsWithXoff) {
    const std::string file = writeFile("two.hex", kTwoRecords);
    startWithChip("AT89C2051", {"--load", file});
    load(file);

    form->verifybutton->click();

    const std::string expected = RecordBytes("0C", "0000", kDigit, pairs0) +
                                 RecordBytes("0C", "0010", kDigit, pairs1) + std::string{ENQ, XOFF};
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"Verify:", "Pass."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(form->verifybutton->isEnabled());
    EXPECT_EQ(form->Form1->windowTitle(), QStringLiteral("Verify"));
}

TEST_F(TransferTest, VerifyOfAMismatchingChipFailsAtTheFirstDifferentByte) {
    const std::string file = writeFile("two.hex", kTwoRecords);
    // The chip differs at 0013, the fourth byte of the second record: 19 bytes verified.
    startWithChip("AT89C2051", {"--load", file, "--fault", "verify-mismatch=0013"});
    load(file);
    timeOutAt(19);

    form->verifybutton->click();

    std::vector<std::string> firstFour(pairs1.begin(), pairs1.begin() + 4);
    std::string expected = RecordBytes("0C", "0000", kDigit, pairs0) + RecordBytes("0C", "0010", kDigit, firstFour);
    expected.back() = XOFF;  // the record's XOFF is never sent; verify's closing one is
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Error Adress 0013"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"Verify:", "Error Adress 0013H", "Faile."}));
    EXPECT_TRUE(form->verifybutton->isEnabled());
}

TEST_F(TransferTest, LowerCaseDigitsGoOutAsTheyStandInTheFile) {
    const std::string record = ":0400a000ab0cdeff66";
    startWithChip("AT89C2051", {"--dump", path("dump.hex")});
    load(writeFile("lower.hex", record + "\r\n:00000001ff\r\n"));

    form->progbutton->click();

    const std::string expected = RecordBytes("01", "00a0", kDigit, {"ab", "0c", "de", "ff"}) + std::string(1, ENQ);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."}));
    // The programmer took them as the bytes they stand for.
    emu->stop();
    std::ifstream dump(path("dump.hex"));
    std::string dumped((std::istreambuf_iterator<char>(dump)), {});
    EXPECT_NE(dumped.find(":1000A000AB0CDEFF" + std::string(24, 'F')), std::string::npos);
}

TEST_F(TransferTest, AFileWithOnlyTheEndRecordSendsNothingAndFails) {
    startWithChip("AT89C2051");
    load(writeFile("empty.hex", ":00000001FF\r\n"));

    form->progbutton->click();

    EXPECT_EQ(Shown(transcript().received), Shown(""));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Faile."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(form->Form1->Gauge1->maxValue(), 0);
    EXPECT_FALSE(form->Form1->isVisible());
}

TEST_F(TransferTest, AnEmptyLineAfterTheEndRecordIsAFormatErrorButTheRecordsPass) {
    startWithChip("AT89C2051");
    load(writeFile("blank-last.hex", kTwoRecords + "\r\n"));
    messages.shown.clear();  // the load reported it already

    form->progbutton->click();

    const std::string expected = RecordBytes("01", "0000", kDigit, pairs0) +
                                 RecordBytes("01", "0010", kDigit, pairs1) + std::string(1, ENQ);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Intelhex Format Error Line 4"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."}));
}

TEST_F(TransferTest, CancelDuringTheWaitForReadyStillClosesTheRecord) {
    startWithChip("AT89C2051");
    load(writeFile("two.hex", kTwoRecords));
    // The first events the transfer pumps are those of its wait for the ten XON.
    QTimer::singleShot(0, form.get(), [this] { form->Form1->Button1->click(); });

    form->progbutton->click();

    // The record's first byte still goes, then its XOFF; the ACK is awaited; no ENQ.
    const std::string expected = RecordBytes("01", "0000", kDigit, {pairs0[0]});
    const test::Transcript bytes = transcript(expected.size());
    EXPECT_EQ(Shown(bytes.received), Shown(expected));
    EXPECT_EQ(Shown(bytes.sent), Shown(std::string(10, XON) + std::string(2, XON) + std::string(1, ACK)));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Faile."}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(form->progbutton->isEnabled());
}

TEST_F(TransferTest, CancelInsideARecordTakesEffectAfterItsXoffAndAck) {
    // At the line's pace: a programmer that answers at once would see the whole record
    // through before the window's next pass of events is due.
    startWithChip("AT89C2051", {}, true);
    load(writeFile("two.hex", kTwoRecords));
    // The window's events run by time, not after every byte: the close lands in the pass
    // after the gauge has shown 5, a few bytes later, either in the pumping between two
    // bytes or inside the wait for the next byte's reply. Which of the two it was decides
    // the count, so the test notes it at the moment of the close.
    int closedAt = -1;
    bool byteUnderWay = false;
    whenProgressReaches(5, [this, &closedAt, &byteUnderWay] {
        closedAt = form->Form1->Gauge1->progress();
        byteUnderWay = clock.waiting();
        form->Form1->close();  // the close box, as good as Cancel
    });

    form->progbutton->click();

    // Between two bytes the byte just acknowledged is the last; inside a wait the byte
    // under way is finished first. Either way the record is closed and acknowledged.
    const int taken = form->Form1->Gauge1->progress();
    ASSERT_GE(closedAt, 5);
    ASSERT_EQ(taken, byteUnderWay ? closedAt + 1 : closedAt)
        << "closed at " << closedAt << (byteUnderWay ? " while a byte was under way" : " between two bytes");
    ASSERT_LT(static_cast<std::size_t>(taken), pairs0.size()) << "the close came only in the second record";
    std::vector<std::string> firstOnes(pairs0.begin(), pairs0.begin() + taken);
    const std::string expected = RecordBytes("01", "0000", kDigit, firstOnes);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Faile."}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TransferTest, PreconditionsAreTestedInOrderAndNothingIsSent) {
    startWithChip("AT89C2051");
    const std::string file = writeFile("two.hex", kTwoRecords);
    form->status->setPlainText(QStringLiteral("earlier"));

    form->progbutton->click();  // no file yet, though everything else is chosen
    load(file);
    choose(form->ComportBox, 2);
    form->verifybutton->click();
    choose(form->ComportBox, 0);
    form->cpubox->setCurrentIndex(-1);
    form->progbutton->click();
    chooseChip("AT89C2051");
    form->Algo->setCurrentIndex(-1);
    form->verifybutton->click();

    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{"No File Load ", "No Comport ", "No CPU Load ", "No Algorithm "}));
    EXPECT_EQ(Shown(transcript().received), Shown(""));  // not even verify's closing XOFF
    EXPECT_EQ(log(), (std::vector<std::string>{"earlier"}));
    EXPECT_FALSE(form->Form1->isVisible());
}

TEST_F(TransferTest, AMissingFileIsReportedAndVerifyStillSendsItsXoff) {
    startWithChip("AT89C2051");
    load(writeFile("two.hex", kTwoRecords));
    std::filesystem::remove(path("two.hex"));

    form->progbutton->click();
    form->verifybutton->click();

    EXPECT_EQ(messages.shown, (std::vector<std::string>{"File Not Found ", "File Not Found "}));
    EXPECT_EQ(Shown(transcript(1).received), Shown(std::string(1, XOFF)));
    EXPECT_EQ(log(), (std::vector<std::string>{"Verify:"}));
    EXPECT_TRUE(form->progbutton->isEnabled());
    EXPECT_TRUE(form->verifybutton->isEnabled());
    EXPECT_FALSE(form->Form1->isVisible());
}

// While program exchanges with the programmer, a click on verify and a change of the
// port are refused: nothing of them reaches the line, and program runs on undisturbed.
TEST_F(TransferTest, OverlappingClicksAndAPortChangeAreRefusedDuringATransfer) {
    startWithChip("AT89C2051");
    load(writeFile("two.hex", kTwoRecords));
    QTimer::singleShot(0, form.get(), [this] {
        form->verifybutton->click();
        form->readbutton->click();
        choose(form->ComportBox, 1);
    });

    form->progbutton->click();

    const std::string expected = RecordBytes("01", "0000", kDigit, pairs0) +
                                 RecordBytes("01", "0010", kDigit, pairs1) + std::string(1, ENQ);
    EXPECT_EQ(Shown(transcript(expected.size()).received), Shown(expected));
    EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."}));
    EXPECT_EQ(form->ComportBox->currentIndex(), 0);
    EXPECT_TRUE(form->link().isOpen());
    EXPECT_EQ(form->link().comNumber(), 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_FALSE(form->state().Exchanging);

    // Once it has ended, the next operation runs.
    form->verifybutton->click();
    EXPECT_EQ(form->statusLine(0), "Verify:");
}

}  // namespace
}  // namespace tolvik::test
