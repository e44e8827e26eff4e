// SPDX-License-Identifier: GPL-3.0-or-later
// Real firmware, built here from a small C source by the compilers a user of these chips
// has: programmed, verified, read back and saved; the saved file must hold the
// firmware's bytes over the firmware's range (compared by srecord, not by our reader).
#include <cstdlib>

#include "ui/emulator_window_fixture.h"

namespace tolvik::test {
namespace {

class FirmwareRoundTripTest : public EmulatorWindowTest {
protected:
    // Runs `command` in the shell, its output into the test's folder; true when it worked.
    bool run(const std::string& command) {
        const std::string output = path("command.log");
        const int status = std::system((command + " >" + output + " 2>&1").c_str());
        if (status != 0) {
            ADD_FAILURE() << command << "\n" << ReadLog(output);
            return false;
        }
        return true;
    }

    static std::string ReadLog(const std::string& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // scripts/install-deps installs every tool, so a missing one is a failure.
    bool have(const std::string& tool) {
        if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return true;
        ADD_FAILURE() << tool << " is missing: run scripts/install-deps";
        return false;
    }

    // Program, verify and read through the window's buttons; the read saves to `saved`.
    void roundTrip(const std::string& chip, const std::string& firmware, const std::string& saved) {
        startWithChip(chip);
        load(firmware);
        ASSERT_TRUE(messages.shown.empty()) << messages.shown.front();
        ASSERT_GT(form->state().LoadedByteCount, 0);
        form->progbutton->click();
        EXPECT_EQ(log(), (std::vector<std::string>{"Program:", "Pass."}));
        form->verifybutton->click();
        EXPECT_EQ(log(), (std::vector<std::string>{"Verify:", "Pass."}));
        files.saves.push_back(saved);
        form->readbutton->click();
        EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();
        EXPECT_TRUE(messages.shown.empty());
    }

    // The saved file, cut to the addresses the firmware covers, against the firmware.
    void expectSameOverTheFirmware(const std::string& saved, const std::string& firmware) {
        const std::string cropped = path("cropped.hex");
        ASSERT_TRUE(run("srec_cat " + saved + " -intel -crop -over " + firmware + " -intel -o " + cropped +
                        " -intel"));
        EXPECT_TRUE(run("srec_cmp " + cropped + " -intel " + firmware + " -intel"));
    }

    const std::string source = TOLVIK_FIRMWARE_SOURCE;
};

TEST_F(FirmwareRoundTripTest, An8051FirmwareBuiltWithSdcc) {
    ASSERT_TRUE(have("sdcc") && have("srec_cat") && have("srec_cmp"));
    ASSERT_TRUE(dir.isValid());
    const std::string firmware = path("counter.ihx");
    ASSERT_TRUE(run("cd " + dir.path().toStdString() + " && sdcc -mmcs51 --code-size 2048 -o counter.ihx " + source));

    roundTrip("AT89C2051", firmware, path("read.hex"));
    expectSameOverTheFirmware(path("read.hex"), firmware);
}

TEST_F(FirmwareRoundTripTest, AnAvrFirmwareBuiltWithGccAvrAndObjcopy) {
    ASSERT_TRUE(have("avr-gcc") && have("avr-objcopy") && have("srec_cat") && have("srec_cmp"));
    ASSERT_TRUE(dir.isValid());
    const std::string elf = path("counter.elf");
    const std::string firmware = path("counter.hex");
    ASSERT_TRUE(run("avr-gcc -mmcu=at90s2313 -Os -o " + elf + " " + source));
    ASSERT_TRUE(run("avr-objcopy -O ihex -j .text -j .data " + elf + " " + firmware));

    roundTrip("AT90S2313", firmware, path("read.hex"));
    expectSameOverTheFirmware(path("read.hex"), firmware);
}

}  // namespace
}  // namespace tolvik::test
