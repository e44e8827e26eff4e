// SPDX-License-Identifier: GPL-3.0-or-later
// The link against the virtual programmer (tolvik-emu) on its pseudo-terminal: the same
// bytes and the same pace that the real programmer gives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "link/protocol.h"
#include "link/serial_link.h"
#include "link/system_clock.h"
#include "support/emulator_process.h"
#include "support/temp_folder.h"

namespace tolvik {
namespace {

constexpr char kDigit = '1';  // AT89C2051: the AT89CX051 algorithm, first in the list
const std::string kRecordData[] = {"01", "02", "a0", "FF", "5C"};

class EmulatorLinkTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra) {
        std::vector<std::string> args{"--chip", "AT89C2051"};
        args.insert(args.end(), extra.begin(), extra.end());
        emu = std::make_unique<test::EmulatorProcess>(TOLVIK_EMU_PATH, args);
        ASSERT_FALSE(emu->device().empty()) << "tolvik-emu printed no device";
        link = std::make_unique<SerialLink>(clock);
        link->setPacketHandler([this](const std::string& p) { lastPacket = p; });
        link->setDevice(emu->device());
        link->open();
    }
    void TearDown() override {
        link.reset();
        emu.reset();
    }

    // One program record at 0000, as the program sends it.
    bool programRecord() {
        link->FlushInput();
        SendWhole(*link, CommandFrame(kCodeProgramRecord, "0000", kDigit));
        if (!link->WaitForText(std::string(10, XON), kRecordStartTimeoutTicks))
            return false;
        for (const auto& pair : kRecordData) {
            link->SendText(pair);
            if (!link->WaitForText(std::string(2, XON), kDataByteTimeoutTicks))
                return false;
        }
        link->SendText(std::string(1, XOFF));
        return link->WaitForText(std::string(1, ACK), kRecordEndTimeoutTicks);
    }

    // Waits for the collector to finish or drop its packet, pumping meanwhile.
    void awaitPacket() {
        for (int guard = 0; guard < 500 && link->packets().enabled(); ++guard)
            clock.runEvents(10);
    }

    SystemClock clock;
    std::unique_ptr<test::EmulatorProcess> emu;
    std::unique_ptr<SerialLink> link;
    std::string lastPacket;
};

TEST_F(EmulatorLinkTest, ProgramsARecordAndReadsItBackThroughTheCollector) {
    start({});
    ASSERT_TRUE(programRecord());
    link->SendText(std::string(1, ENQ));

    link->FlushInput();
    link->packets().setPacketSize(2);
    SendEtxLater(*link, CommandFrame(kCodeRead, "0000", kDigit));
    clock.pause(kReadPauseMs);
    std::string read;
    for (std::size_t i = 0; i < std::size(kRecordData); ++i) {
        link->packets().setEnabled(true);
        link->SendText(i == 0 ? std::string{ETX, XON} : std::string(2, XON));
        awaitPacket();
        read += lastPacket;
    }
    link->SendText(std::string(2, XOFF));
    EXPECT_EQ(read, "0102A0FF5C");
}

TEST_F(EmulatorLinkTest, StrayCharactersBeforeEachReplyDoNotUpsetTheWaits) {
    start({"--fault", "garbage"});
    EXPECT_TRUE(programRecord());
}

TEST_F(EmulatorLinkTest, ANakAnswersAFailedErase) {
    start({"--fault", "erase-nak"});
    SendCanFirst(*link, clock, CommandFrame(kCodeErase, "0000", kDigit), 0);
    EXPECT_TRUE(link->WaitForText(std::string(1, NAK), kEraseTimeoutTicks));
}

TEST_F(EmulatorLinkTest, AnUnpluggedProgrammerEndsTheTransferWithAnError) {
    start({"--fault", "hangup-after=14"});
    EXPECT_THROW(programRecord(), PlatformError);
    EXPECT_FALSE(link->isOpen());
    EXPECT_THROW(link->SendText(std::string(1, ENQ)), PlatformError);
}

// The CPU search takes its replies with no timed wait: after fixed pauses it pumps until
// the collector has delivered its packet, within a short bound. Over the paced line the
// packet is complete by then and reaches the handler.
TEST_F(EmulatorLinkTest, TheSearchsRepliesAreDeliveredWithinAShortBoundAfterEachPause) {
    start({"--chip", "AT90S1200"});
    const auto pumpOnce = [this] {
        QCoreApplication::processEvents();
        for (int slice = 0; slice < 10 && link->packets().enabled(); ++slice)
            clock.runEvents(10);
    };
    std::vector<std::string> replies;
    link->FlushInput();
    for (char d = '1'; d <= '4'; ++d) {
        SendWhole(*link, CommandFrame(kCodeSignature, "0000", d));
        clock.pause(kSignaturePauseMs);
        link->SendText(std::string(1, XON));
        clock.pause(kSignaturePauseMs);
        link->FlushInput();
        link->packets().setPacketSize(4);
        link->packets().setEnabled(true);
        pumpOnce();
        link->SendText(std::string(4, XON));
        clock.pause(kSignaturePauseMs);
        link->YieldToPort();
        pumpOnce();
        replies.push_back(lastPacket);
        link->SendText(std::string(1, XOFF));
        clock.pause(kSignaturePauseMs);
        link->FlushInput();
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"FFFF", "FFFF", "FFFF", "9001"}));

    // The AT90S fuse status: the ETX goes on its own after the collector is armed.
    link->FlushInput();
    lastPacket.clear();
    SendEtxLater(*link, CommandFrame(kCodeFuseStatus, "0000", '4'));
    clock.pause(kFuseStatusPauseMs);
    link->FlushInput();
    link->packets().setPacketSize(2);
    link->packets().setEnabled(true);
    link->SendText(std::string(1, ETX));
    link->SendText(std::string(1, XON));
    clock.pause(kFuseStatusPauseMs);
    pumpOnce();
    EXPECT_EQ(lastPacket, "20");  // SPI enabled, RCEN disabled, as shipped
}

// The way README points the program at the virtual programmer: through the symlink it makes.
TEST_F(EmulatorLinkTest, OpensTheTerminalThroughItsLinkName) {
    test::TempFolder folder;
    const std::string name = folder.file("com1");
    start({"--link", name});
    link->close();
    link->setDevice(name);
    link->open();
    ASSERT_TRUE(link->isOpen());
    SendCanFirst(*link, clock, CommandFrame(kCodeLockBits, "0001", kDigit), kLockPauseMs);
    EXPECT_TRUE(link->WaitForText(std::string(1, ACK), kLockTimeoutTicks));
}

}  // namespace
}  // namespace tolvik
