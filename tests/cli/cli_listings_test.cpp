// SPDX-License-Identifier: GPL-3.0-or-later
// tolvik-cli chips and ports: what a script or the shell's completion reads from them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_options.h"
#include "cli/cli_process.h"
#include "cli/json_lines.h"
#include "cli/listings.h"
#include "support/unprivileged.h"

namespace tolvik::test {
namespace {

// Checks the chips and ports listings in their forms for programs and for people. The first two
// tests run the command-line program through RunCli and compare its JSON lines with its plain
// output, so the forms must agree; the JSON ends with a result object that the loops leave out.
// The ports test takes its expectations from /dev on the machine it runs on, so it holds with or
// without serial ports. The last test calls cli::AllPorts directly, inside AsUnprivilegedUser.
const std::string kCli = TOLVIK_CLI_PATH;

QStringList Strings(const QJsonValue& value) {
    QStringList strings;
    // Numbers need their own branch because toString() on a JSON number gives an empty string:
    // lock levels [1,2,3] become "1", "2", "3". A value that is not an array gives an empty list.
    for (const auto& item : value.toArray()) strings << (item.isDouble() ? QString::number(item.toInt()) : item.toString());
    return strings;
}

TEST(CliListings, ChipsTellEachChipsFamilyMemorySignatureLocksAndFuses) {
    const CliResult json = RunCli(kCli, {"chips", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const auto objects = JsonLines(json.out);
    // Twelve chips and the closing result. It must be an assertion that stops the test, since
    // back() on an empty list is undefined.
    ASSERT_EQ(objects.size(), 13u);
    EXPECT_EQ(objects.back()["type"].toString(), "result");
    EXPECT_TRUE(objects.back()["ok"].toBool());
    std::map<QString, QJsonObject> byName;
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) byName[objects[i]["name"].toString()] = objects[i];
    // Two chips of the same name would collapse into one key and make this count fall short.
    ASSERT_EQ(byName.size(), 12u);

    const struct {
        const char* name;
        const char* family;
        int memory;  // 0: none of its own
        const char* signature;
        const char* locks;
        const char* fuses;
    } rows[] = {
        {"AT89C1051", "AT89CX051", 1024, "11FF", "1 2", ""},
        {"AT89C52", "AT89C5X", 8192, "52FF", "1 2 3", ""},
        {"AT89C55", "AT89C5X", 20480, "55FF", "1 2 3", ""},
        {"AT89S53", "AT89SXXXX", 12288, "53FF", "1 2 3", "SPI"},
        {"AT90S2313", "AT90SXXXX", 2048, "9101", "1 2", "SPI FSTRT"},
        {"AT90S1200", "AT90SXXXX", 1024, "9001", "1 2", "SPI RCEN"},
        {"ATXXXXXX", "generic", 0, nullptr, "1 2 3", "SPI FSTRT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A name missing from the listing gets an empty object here, so the family check below
        // fails under that row's trace.
        const QJsonObject& chip = byName[row.name];
        EXPECT_EQ(chip["family"].toString(), row.family);
        // isNull() is false for an absent key, so a chip without memory of its own must still
        // carry the field, as an explicit null.
        if (row.memory) EXPECT_EQ(chip["memory_bytes"].toInt(), row.memory);
        else EXPECT_TRUE(chip["memory_bytes"].isNull());
        if (row.signature) EXPECT_EQ(chip["signature"].toString(), row.signature);
        else EXPECT_TRUE(chip["signature"].isNull());
        EXPECT_EQ(Strings(chip["lock_levels"]).join(' '), row.locks);
        EXPECT_EQ(Strings(chip["fuses"]).join(' '), row.fuses);
    }

    // The text: a table with the same facts.
    const CliResult text = RunCli(kCli, {"chips"});
    EXPECT_EQ(text.exitCode, 0);
    const auto lines = Lines(text.out);
    ASSERT_GE(lines.size(), 13u);
    EXPECT_TRUE(lines[0].starts_with("CHIP")) << lines[0];
    EXPECT_EQ(lines[5], "AT89C52    AT89C5X    8192 (0000-1FFF)   52FF       1 2 3  -");

    // -q: the names alone, in the chip list's order, each one that --chip takes.
    const CliResult names = RunCli(kCli, {"-q", "chips"});
    EXPECT_EQ(names.exitCode, 0);
    const auto listed = Lines(names.out);
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed.front(), "AT89C1051");
    EXPECT_EQ(listed.back(), "ATXXXXXX");
    for (const std::string& name : listed) {
        const auto parsed = cli::ParseArguments({"-P", "COM1", "-c", name, "erase"});
        EXPECT_TRUE(parsed.options) << name << ": " << parsed.error;
    }
}

TEST(CliListings, PortsListTheSerialDevicesWithWhatIsKnownOfThem) {
    std::set<std::string> present;
    std::error_code ignored;
    // With an error code, a /dev that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ignored)) {
        const std::string name = entry.path().filename().string();
        if ((name.starts_with("ttyS") || name.starts_with("ttyUSB") || name.starts_with("ttyACM")) &&
            name.find_first_of("0123456789") != std::string::npos)
            present.insert(entry.path().string());
    }
    // The set is sorted, so this is the first path by name: /dev/ttyACM0 comes before /dev/ttyS0.
    const std::string com1 = present.empty() ? "/dev/tolvik-none" : *present.begin();
    const CliResult json = RunCli(kCli, {"ports", "--json"}, {{"TOLVIK_COM1", com1}});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const auto objects = JsonLines(json.out);
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back()["type"].toString(), "result");
    std::set<std::string> listed;
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        const QJsonObject& port = objects[i];
        const std::string device = port["device"].toString().toStdString();
        listed.insert(device);
        for (const char* field : {"description", "manufacturer", "serial_number", "alias"})
            EXPECT_TRUE(port[field].isString()) << device << " " << field;
        // The expected value is asked of the kernel for this same user, so the check holds whether
        // or not the user may open the port.
        EXPECT_EQ(port["accessible"].toBool(), ::access(device.c_str(), R_OK | W_OK) == 0) << device;
        EXPECT_EQ(port["alias"].toString().toStdString(), device == com1 ? "COM1" : "") << device;
    }
    // One direction only: the program may list devices that the name patterns above do not cover.
    for (const auto& device : present) EXPECT_TRUE(listed.count(device)) << device << " is missing";

    const CliResult quiet = RunCli(kCli, {"ports", "-q"});
    const auto devices = Lines(quiet.out);
    // Compared as sets, so order does not matter. This run is given no TOLVIK_COM1, so naming a
    // COM1 must not change which devices are listed.
    EXPECT_EQ(std::set<std::string>(devices.begin(), devices.end()), listed);
}

// Root may open everything; whether a user may is the question the list answers.
TEST(CliListings, APortThisUserMayNotOpenSaysWhy) {
    std::string closed;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ignored)) {
        struct stat info {};
        // Mode 0660 passes, since 0660 & 0007 is 0; mode 0666 leaves 6 and is skipped. If several
        // ports qualify, the last one visited is kept.
        if (entry.path().filename().string().starts_with("ttyS") && ::stat(entry.path().c_str(), &info) == 0 &&
            info.st_uid == 0 && (info.st_mode & S_IRWXO) == 0)
            closed = entry.path().string();
    }
    if (closed.empty()) GTEST_SKIP() << "no serial port that only root and its group may open";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/tolvik-ports-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    tolvik::test::AsUnprivilegedUser(folder, [&] {
        // Without this flag, a list that left the closed port out would pass with nothing checked.
        bool found = false;
        for (const auto& port : cli::AllPorts())
            if (port.device == closed) {
                found = true;
                EXPECT_FALSE(port.accessible);
                EXPECT_EQ(port.denial, "Permission denied");
            }
        EXPECT_TRUE(found) << closed;
    });
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tolvik::test
