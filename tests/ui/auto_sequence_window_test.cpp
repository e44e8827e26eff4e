// The auto sequence in the real window against the virtual programmer: its steps run
// through the window's own handlers and are judged by what they leave in the status log.
#include "ui/emulator_window_fixture.h"
#include "ui/speed_button.h"

namespace tolvik::testing {
namespace {

constexpr int kAT89C51 = 3;

using Lines = std::vector<std::string>;

class AutoSequenceWindowTest : public EmulatorWindowTest {};

// An erase that fails leaves the chip as it was; the sequence does not judge the erase, so
// the blank check that follows is what stops it.
TEST_F(AutoSequenceWindowTest, StopsAtTheBlankCheckOfAChipThatWasNotErased) {
    const std::string code = hexFile("code.hex", ":0100100042AD\r\n:00000001FF\r\n");
    start("AT89C51", {"--fault", "erase-nak", "--load", code});
    files.opens.push_back(code);
    form->Loadbutton->click();
    choose(form->cpubox, kAT89C51);
    std::vector<bool> autobuttonAtBox;
    messages.onShow = [&](const std::string&) { autobuttonAtBox.push_back(form->Autobutton->isEnabled()); };

    form->Autobutton->click();
    EXPECT_EQ(messages.shown, (Lines{"Eras Faile  "}));
    EXPECT_EQ(autobuttonAtBox, (std::vector<bool>{false}));
    EXPECT_EQ(log(), (Lines{"Auto:", "Fail !"}));
    EXPECT_TRUE(form->Autobutton->isEnabled());
    EXPECT_TRUE(form->erasbutton->isEnabled());
    EXPECT_TRUE(form->blankbutton->isEnabled());
    EXPECT_EQ(finish().received, Frame("05", "0000", '2') + Frame("0A", "0FFF", '2') + kCan);
    EXPECT_TRUE(errors.shown.empty());
}

}  // namespace
}  // namespace tolvik::testing
