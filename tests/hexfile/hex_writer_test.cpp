/*
 * Checks saving in two layers: HexFileText turns an image and a save end address into text, and
 * WriteHexFile puts that text at a path. The text tests compare exact lines and add up checksums;
 * the file tests work in a temporary folder and take HexFileText's result as the expected
 * contents. After a save or a refusal they look at the target, the links and the folder listing,
 * where a leftover temporary file would show. WhyCannotWrite is asked about a path before the save
 * and has to agree with it.
 */
#include "hexfile/hex_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "device/chip_table.h"
#include "device/platform_error.h"
#include "hex_test_files.h"
#include "hexfile/whole_file.h"
#include "support/unprivileged.h"

namespace tolvik {
namespace {

using ::tolvik::test::AsUnprivilegedUser;
using ::tolvik::test::ReadWholeFile;
using ::tolvik::test::TempFolder;

// Splits at each CR LF and drops it, so a returned line holds only the record's characters.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    // A piece without its CR LF is not among the returned lines; this check is what reports it.
    EXPECT_EQ(from, text.size()) << "text after the last CR LF";
    return lines;
}

std::unique_ptr<MemoryImage> Filled(std::uint8_t value) {
    auto image = std::make_unique<MemoryImage>();
    // An unsigned counter can reach 0x10000; a 16-bit one would go from 0xFFFF back to 0 and loop
    // forever.
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = value;
    return image;
}

TEST(HexFileText, ExactLines) {
    // The bytes add up to 0x10 + 16 * 0xFF = 0x1000, whose low byte is 0, so the checksum is 00.
    // In the next record the address adds 0x10 and the checksum becomes 0x100 - 0x10 = F0.
    EXPECT_EQ(Lines(HexFileText(*Filled(0xFF), 0x03FF))[0], ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
    EXPECT_EQ(Lines(HexFileText(*Filled(0xFF), 0x03FF))[1], ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0");
    EXPECT_EQ(Lines(HexFileText(*Filled(0x00), 0x03FF))[0], ":1000000000000000000000000000000000000000F0");

    // A new image reads as zeros, so only the three bytes set here, the length and the address
    // enter the sum.
    auto image = std::make_unique<MemoryImage>();
    (*image)[0x10] = 0x0A;
    (*image)[0x11] = 0xBC;
    (*image)[0x1F] = 0x01;
    // sum 0x10 + 0x10 + 0x0A + 0xBC + 0x01 = 0xE7; checksum 0x19
    EXPECT_EQ(HexFileText(*image, 0x001F),
              ":1000000000000000000000000000000000000000F0\r\n"
              ":100010000ABC000000000000000000000000000119\r\n"
              ":00000001FF\r\n");
}

// Every data line must be a well-formed record whose checksum makes the byte sum zero.
TEST(HexFileText, ChecksumsAndAddressesOfEveryRecord) {
    auto image = std::make_unique<MemoryImage>();
    // The product alone repeats every 256 addresses; adding the high byte makes the pages differ,
    // so a record that took its data from the wrong page is noticed. Address 0x0001 holds 37 and
    // 0x0101 holds 38.
    for (unsigned a = 0; a < 0x10000; ++a) (*image)[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(a * 37 + (a >> 8));
    const std::vector<std::string> lines = Lines(HexFileText(*image, 0x4FFF));
    // 0x5000 bytes in records of 16 are 1280 lines, plus the end record.
    ASSERT_EQ(lines.size(), 1281u);
    EXPECT_EQ(lines.back(), ":00000001FF");
    for (std::size_t r = 0; r + 1 < lines.size(); ++r) {
        const std::string& line = lines[r];
        // One colon and 21 bytes of two digits: length, two for the address, type, 16 data bytes
        // and checksum. It is asserted because the fixed offsets below rely on it.
        ASSERT_EQ(line.size(), 43u);
        ASSERT_EQ(line.substr(0, 3), ":10");
        EXPECT_EQ(std::stoul(line.substr(3, 4), nullptr, 16), 16 * r);
        EXPECT_EQ(line.substr(7, 2), "00");
        unsigned sum = 0;
        // Starts behind the colon and takes in the checksum itself, which is why the sum has to
        // come out as a multiple of 256.
        for (std::size_t i = 1; i < 43; i += 2) sum += std::stoul(line.substr(i, 2), nullptr, 16);
        EXPECT_EQ(sum % 256, 0u) << line;
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint8_t expected = (*image)[static_cast<std::uint16_t>(16 * r + k)];
            ASSERT_EQ(std::stoul(line.substr(9 + 2 * k, 2), nullptr, 16), expected);
        }
        // Digits above 9 are written in upper case only.
        EXPECT_EQ(line.find_first_of("abcdef"), std::string::npos);
    }
    EXPECT_EQ(lines[1279].substr(3, 4), "4FF0");
}

TEST(HexFileText, RecordsPerChip) {
    auto image = std::make_unique<MemoryImage>();
    struct Case {
        int chip;
        std::size_t records;
        const char* lastStart;
    };
    // The last start is 16 * (records - 1): 64 records end with the one at 1008 = 0x03F0. The
    // generic chip and -1 still give one record at 0, not a file with only the end record.
    const Case cases[] = {
        {0, 64, "03F0"},      // AT89C1051
        {5, 1280, "4FF0"},    // AT89C55
        {10, 64, "03F0"},     // AT90S1200
        {kGenericChip, 1, "0000"},
        {-1, 1, "0000"},      // no chip selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        const auto lines = Lines(HexFileText(*image, BuiltInChips().saveEndAddress(BuiltInChips().at(c.chip))));
        ASSERT_EQ(lines.size(), c.records + 1);
        EXPECT_EQ(lines[c.records - 1].substr(3, 4), c.lastStart);
    }
}

// Save ends no listed chip has: at least one record, and the top of the 64 KiB image is
// the last one rather than a start over at 0.
TEST(HexFileText, SaveEndsAtTheEdges) {
    auto image = std::make_unique<MemoryImage>();
    EXPECT_EQ(Lines(HexFileText(*image, 0)).size(), 2u);
    // Beyond the first record, one is written only if its start lies below the save end. With 16
    // the record at 16 is left out, giving one data line and the end record; with 17 it is there.
    EXPECT_EQ(Lines(HexFileText(*image, 16)).size(), 2u);
    EXPECT_EQ(Lines(HexFileText(*image, 17)).size(), 3u);
    // 65536 / 16 = 4096 records and the end record. A 16-bit address stepped on from 0xFFF0
    // becomes 0, which is again below the save end, so the writer has to stop by other means than
    // that comparison.
    const auto full = Lines(HexFileText(*image, 0xFFFF));
    ASSERT_EQ(full.size(), 4097u);
    EXPECT_EQ(full[4095].substr(3, 4), "FFF0");
}

// Gives each test a folder of its own, so that a listing shows exactly what the save left there,
// and an image whose bytes are not the zeros of a new one.
class HexWriter : public ::testing::Test {
protected:
    // Lists the names directly in the folder, not those in subfolders. They are sorted because
    // directory_iterator promises no order, and the tests compare whole lists.
    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    std::unique_ptr<MemoryImage> image = Filled(0x5A);
};

TEST_F(HexWriter, WritesTheTextAndReplacesAWholeExistingFile) {
    // The old file is far longer than the new text of 64 * 45 + 13 = 2893 bytes, so a save that
    // did not cut it off would leave x's at the end.
    const std::string path = folder.write("out.hex", std::string(100000, 'x'));
    // Mode 0640 has to survive the save: if a new file takes the old one's place, it must be given
    // the old permissions.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    WriteHexFile(path, *image, 0x03FF);
    EXPECT_EQ(ReadWholeFile(path), HexFileText(*image, 0x03FF));
    EXPECT_EQ(folderContents(), std::vector<std::string>{"out.hex"});
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// The link stays a link and its target gets the text, also when the target is yet to
// be made: by an absolute or a relative name, or at the end of a chain of links.
TEST_F(HexWriter, SavingThroughALinkWritesItsTargetAndKeepsTheLink) {
    struct Case {
        const char* what;
        std::string linkText;    // what link.hex points to
        const char* middleText;  // what middle.hex points to, if it is made
        const char* target;      // where the text must land, in the folder
        bool targetExists;
    };
    std::filesystem::create_directory(folder.file("sub"));
    const std::string absolute = folder.file("real.hex");
    const Case cases[] = {
        {"an existing file", absolute, nullptr, "real.hex", true},
        {"a file yet to be made", absolute, nullptr, "real.hex", false},
        {"a relative name yet to be made", "real.hex", nullptr, "real.hex", false},
        {"a relative name in a subfolder", "sub/real.hex", nullptr, "sub/real.hex", false},
        {"another link to a file yet to be made", "middle.hex", "sub/real.hex", "sub/real.hex", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = folder.file("link.hex");
        const std::string target = folder.file(c.target);
        // A relative link text counts from the folder the link is in, not from the process's
        // working directory, so "real.hex" has to land beside the link.
        std::filesystem::create_symlink(c.linkText, link);
        if (c.middleText) std::filesystem::create_symlink(c.middleText, folder.file("middle.hex"));
        if (c.targetExists) folder.write(c.target, "old");

        // A save end of 1 gives the shortest text, one data record and the end record.
        WriteHexFile(link, *image, 1);

        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // symlink_status does not follow links, so this fails if the target's name has itself
        // become a link.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
        EXPECT_EQ(ReadWholeFile(target), HexFileText(*image, 1));
        // Each case needs the names free again, since create_symlink fails on an existing one, and
        // the listing below expects only the subfolder.
        std::filesystem::remove(target);
        std::filesystem::remove(link);
        if (c.middleText) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder.file("middle.hex")));
            std::filesystem::remove(folder.file("middle.hex"));
        }
        EXPECT_EQ(folderContents(), std::vector<std::string>{"sub"}) << "a file was left behind";
        // The listing above does not look into the subfolder, where a temporary file beside the
        // target would be.
        EXPECT_TRUE(std::filesystem::is_empty(folder.file("sub"))) << "a file was left behind";
    }
}

// Links that point at each other end nowhere: refused, and left as they are.
TEST_F(HexWriter, ALoopOfLinksIsRefused) {
    const std::string link = folder.file("link.hex");
    std::filesystem::create_symlink("other.hex", link);
    std::filesystem::create_symlink("link.hex", folder.file("other.hex"));
    // EXPECT_THROW cannot look at the message, so the error is caught by hand, and ADD_FAILURE
    // reports a save that went through.
    try {
        WriteHexFile(link, *image, 1);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        // The error has to name the path the caller gave, not a name met while following the
        // links.
        EXPECT_NE(std::string(e.what()).find(link), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "other.hex");
    EXPECT_EQ(folderContents(), (std::vector<std::string>{"link.hex", "other.hex"}));
}

// Whatever fails, the error names the path, an existing file is as it was and no
// temporary file is left behind.
TEST_F(HexWriter, FailuresLeaveNothingHalfDone) {
    const std::string missingFolder = folder.file("no-such-folder/out.hex");
    try {
        WriteHexFile(missingFolder, *image, 0x03FF);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find(missingFolder), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }

    std::filesystem::create_directory(folder.file("a-folder"));
    // The folder is empty and must still not be replaced by a file.
    EXPECT_THROW(WriteHexFile(folder.file("a-folder"), *image, 0x03FF), PlatformError);
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("a-folder")));
    EXPECT_EQ(folderContents(), std::vector<std::string>{"a-folder"});
}

// Replacing a FIFO or a device node by a regular file would break whatever uses it.
TEST_F(HexWriter, ATargetThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    const std::string fifo = folder.file("pipe.hex");
    // Opening a FIFO for writing normally waits for a reader. There is none here, so a writer that
    // opened the path before checking its type would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string toFifo = folder.file("link.hex");
    std::filesystem::create_symlink(fifo, toFifo);
    // Never a link to a node outside the folder: run as root, a writer that got this
    // wrong would replace the system's own node.
    std::vector<std::string> targets{fifo, toFifo};
    const std::string device = folder.file("null.hex");
    // Making a device node takes privileges. Where that fails the case is dropped, and the number
    // of targets tells the checks at the end which listing to expect.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) targets.push_back(device);

    for (const std::string& path : targets) {
        SCOPED_TRACE(path);
        try {
            WriteHexFile(path, *image, 0x03FF);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(toFifo));
    if (targets.size() == 3) {
        EXPECT_TRUE(std::filesystem::is_character_file(device));
        EXPECT_EQ(folderContents(), (std::vector<std::string>{"link.hex", "null.hex", "pipe.hex"}));
    } else {
        EXPECT_EQ(folderContents(), (std::vector<std::string>{"link.hex", "pipe.hex"}));
    }
}

// Every name that can be created can be saved: the temporary file beside it must not
// need a longer name than the target's.
TEST_F(HexWriter, ANameAtTheFileSystemsLengthLimitSaves) {
    // 251 + 4 = 255 bytes, the usual limit for one name. A temporary name made by adding to the
    // target's would be too long here.
    const std::string name = std::string(251, 'n') + ".hex";
    const std::string path = folder.write(name, "old");  // it can be created
    ASSERT_EQ(ReadWholeFile(path), "old");
    WriteHexFile(path, *image, 0x03FF);
    EXPECT_EQ(ReadWholeFile(path), HexFileText(*image, 0x03FF));
    // The first save replaced a file; with the file gone, the second has to create one under the
    // same long name.
    std::filesystem::remove(path);
    WriteHexFile(path, *image, 1);
    EXPECT_EQ(ReadWholeFile(path), HexFileText(*image, 1));
    EXPECT_EQ(folderContents(), std::vector<std::string>{name});
}

TEST_F(HexWriter, FullDiskKeepsTheOldFile) {
    const std::string path = folder.write("out.hex", "the old contents");
    // A file size limit fails the write with EFBIG as a full disk fails it with ENOSPC.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead,
    // so this has to come before the limit is lowered.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Less than the 2893 bytes of the text, so the write fails partway. Only the soft limit is
    // lowered, because an ordinary user may raise it again up to the hard one.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Only collected here and checked after the limit is lifted, since the limit holds for the
    // whole process, including a test log written to a file. If nothing is thrown it stays empty
    // and the search for the path fails.
    std::string error;
    try {
        WriteHexFile(path, *image, 0x03FF);
    } catch (const PlatformError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(ReadWholeFile(path), "the old contents");
    EXPECT_EQ(folderContents(), std::vector<std::string>{"out.hex"});
}

TEST_F(HexWriter, WriteProtectedFileIsRefused) {
    AsUnprivilegedUser(folder.path(), [&] {
        const std::string path = folder.write("out.hex", "keep me");
        // Renaming a new file over this one needs write permission only for the folder, so the
        // refusal has to come from looking at the file's own permissions.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        EXPECT_THROW(WriteHexFile(path, *image, 0x03FF), PlatformError);
        EXPECT_EQ(ReadWholeFile(path), "keep me");

        const std::string inLocked = folder.file("locked/out.hex");
        std::filesystem::create_directory(folder.file("locked"));
        // The folder can be entered and listed but takes no new files, so the check below can
        // still see that none was made.
        std::filesystem::permissions(folder.file("locked"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_THROW(WriteHexFile(inLocked, *image, 0x03FF), PlatformError);
        EXPECT_FALSE(std::filesystem::exists(inLocked));
    });
}

// What the read checks before it reads a whole chip is what the save will then refuse:
// each name is refused by both, with the same reason, or taken by both.
TEST_F(HexWriter, WhyCannotWriteTellsBeforehandWhatTheSaveRefuses) {
    std::filesystem::create_directory(folder.file("sub"));
    folder.write("plain", "a file, no folder");
    folder.write("existing.hex", "old");
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("loop-b", folder.file("loop-a"));
    std::filesystem::create_symlink("loop-a", folder.file("loop-b"));
    std::filesystem::create_symlink("sub/new.hex", folder.file("link-to-new"));
    const std::string missing = folder.file("missing"), plain = folder.file("plain");
    // An empty reason means the name can be saved; otherwise the text has to match exactly.
    const struct {
        std::string name;
        std::optional<std::string> why;
    } cases[] = {
        {"new.hex", std::nullopt},
        {"existing.hex", std::nullopt},
        {"link-to-new", std::nullopt},  // a link whose target is still to be written
        {"sub", "a folder, not a file"},
        {"fifo", "not a regular file"},
        {"missing/out.hex", "its folder \"" + missing + "\" does not exist"},
        {"plain/out.hex", "\"" + plain + "\" is not a folder"},
        {"loop-a", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        // Asked before the save, because a save that succeeds creates the file and would change
        // what is being asked about.
        EXPECT_EQ(WhyCannotWrite(path), c.why) << c.name;
        std::string refusal;
        try {
            WriteHexFile(path, *image, 0x000F);
        } catch (const PlatformError& error) {
            refusal = error.what();
        }
        // Compares whether both refuse, not the wording; the save's own message is printed when
        // they disagree.
        EXPECT_EQ(refusal.empty(), !c.why) << c.name << ": " << refusal;
    }
}

TEST_F(HexWriter, WhyCannotWriteSeesWriteProtection) {
    AsUnprivilegedUser(folder.path(), [&] {
        const std::string path = folder.write("out.hex", "keep me");
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        // For the file itself the bare system reason is enough; a problem with the folder, as
        // below, also names the folder.
        EXPECT_EQ(WhyCannotWrite(path), std::optional<std::string>("Permission denied"));

        std::filesystem::create_directory(folder.file("locked"));
        std::filesystem::permissions(folder.file("locked"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(WhyCannotWrite(folder.file("locked/out.hex")),
                  std::optional<std::string>("its folder \"" + folder.file("locked") +
                                             "\" may not be written in: Permission denied"));
    });
}

}  // namespace
}  // namespace tolvik
