#include <QLineEdit>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/pty_pair.h"
#include "support/temp_folder.h"
#include "ui/main_form_fixture.h"

namespace tolvik::test {
namespace {

// Points COM1 and COM2 at devices of the test's choosing for one test.
class PortChoiceTest : public MainWindowTest {
protected:
    void SetUp() override {
        form->link().setComDevice(1, pty.slavePath());
        form->link().setComDevice(2, missingCom2);
    }
    test::PtyPair pty;
    test::TempFolder folder;
    const std::string missingCom2 = folder.file("no-such-port");
};

TEST_F(PortChoiceTest, MissingPortIsReportedAndTheBoxGoesBackToItsEmptyEntry) {
    choose(form->ComportBox, 1);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Open ComPort2 Error "}));
    EXPECT_EQ(form->ComportBox->currentIndex(), 2);
    EXPECT_EQ(form->request(OperationId::Erase).port, "");  // no port counts as chosen
    EXPECT_FALSE(form->link().isOpen());
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(PortChoiceTest, ChosenPortOpensAndStaysOpenOnTheEmptyEntry) {
    choose(form->ComportBox, 0);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_TRUE(form->link().isOpen());
    EXPECT_EQ(form->link().comNumber(), 1);
    EXPECT_EQ(form->request(OperationId::Erase).port, "COM1");

    choose(form->ComportBox, 0);  // again: nothing happens
    EXPECT_TRUE(form->link().isOpen());
    EXPECT_TRUE(messages.shown.empty());

    choose(form->ComportBox, 2);  // the empty entry leaves the port open
    EXPECT_TRUE(form->link().isOpen());
    EXPECT_EQ(form->link().comNumber(), 1);
    EXPECT_EQ(form->request(OperationId::Erase).port, "");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PortChoiceTest, SwitchingFromAnOpenPortToAMissingOneReachesTheTopLevelHandler) {
    choose(form->ComportBox, 0);
    ASSERT_TRUE(form->link().isOpen());
    choose(form->ComportBox, 1);
    // Not the open step's failure: no "Open ComPort2 Error ", the error box instead.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(errors.shown, std::vector<std::string>{missingCom2 + " does not exist"});
    EXPECT_EQ(form->ComportBox->currentIndex(), 1);
    EXPECT_FALSE(form->link().isOpen());
}

// The error box of a failed switch says what is wrong with the other port.
TEST_F(PortChoiceTest, SwitchingToAPortThatCannotBeUsedSaysWhyInTheErrorBox) {
    test::PtyPair held;
    // Another program's lock on the device; it uses no lock file of the serial layer.
    const int holder = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string null = folder.nullDevice();
    const struct {
        std::string device, says;
    } cases[] = {
        {null, null + " is not a serial port"},
        {held.slavePath(), held.slavePath() + " is held by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        errors.shown.clear();
        form->link().setComDevice(2, c.device);
        choose(form->ComportBox, 0);
        ASSERT_TRUE(form->link().isOpen());
        choose(form->ComportBox, 1);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(errors.shown, std::vector<std::string>{c.says});
        EXPECT_FALSE(form->link().isOpen());
    }
    ::close(holder);
}

TEST_F(PortChoiceTest, SwitchingToTheOtherPortReopensTheLinkThereWithoutAMessage) {
    test::PtyPair com2;
    form->link().setComDevice(2, com2.slavePath());
    choose(form->ComportBox, 0);
    ASSERT_TRUE(form->link().isOpen());

    choose(form->ComportBox, 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_TRUE(form->link().isOpen());
    EXPECT_EQ(form->link().comNumber(), 2);
    EXPECT_EQ(form->request(OperationId::Erase).port, "COM2");
    // What the operations send now goes out on COM2 alone.
    form->link().SendText("\x05");
    EXPECT_EQ(com2.read(1, 5000), "\x05");
    EXPECT_EQ(pty.readAll(200), "");
}

TEST_F(PortChoiceTest, DeliveredPacketLandsInLastPacket) {
    choose(form->ComportBox, 0);
    ASSERT_TRUE(form->link().isOpen());
    PacketCollector& collector = form->link().packets();
    collector.setPacketSize(2);
    collector.setEnabled(true);
    pty.write("3A\x11");
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(form->state().LastPacket), QStringLiteral("3A"), 5000);
    EXPECT_FALSE(collector.enabled());
    EXPECT_TRUE(errors.shown.empty());
}

}  // namespace
}  // namespace tolvik::test
