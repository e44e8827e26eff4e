// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a production run that need no programmer: serial numbers as bytes, the
// serial file under many takers at once, the records a serial number and --record-size
// give, the log's lines, job files, and the options that set them.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli_options.h"
#include "production/chip_record.h"
#include "production/image_digest.h"
#include "production/job_file.h"
#include "production/serial_file.h"
#include "production/serial_number.h"
#include "production/setup_error.h"
#include "production/slow_link.h"
#include "device/chip_table.h"
#include "formats/firmware_records.h"
#include "support/temp_folder.h"

namespace tolvik::cli {
namespace {

using namespace tolvik::production;

// Splits at whitespace only, with no quoting, so every option value in the command lines below has
// to be free of spaces.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// pair has room for two digits and the closing zero that snprintf writes. A byte is at most 255,
// so "%02X" always gives exactly two characters: 9 becomes "09".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (const auto byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

class TempFolder : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.file(name); }
    // A file that cannot be opened gives an empty string, not an exception, so a missing file
    // shows up as a failed comparison in the test.
    std::string read(const std::string& name) const {
        std::ifstream in(path(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    test::TempFolder m_folder;
};

TEST(SerialNumber, EveryFormatWritesTheNumberInItsLength) {
    const struct {
        const char* placement;
        std::uint64_t number;
        const char* bytes;  // hexadecimal, or "" when it does not fit
    } cases[] = {
        {"0x7F0,4,le", 1001, "E9030000"},
        {"0x7F0,4,be", 1001, "000003E9"},
        {"0x7F0,2,le", 65535, "FFFF"},
        {"0x7F0,2,le", 65536, ""},
        {"7F0H,8,be", UINT64_MAX, "FFFFFFFFFFFFFFFF"},
        {"2032,3,bcd", 123456, "123456"},
        {"2032,3,bcd", 42, "000042"},
        {"2032,3,bcd", 1000000, ""},
        {"0,6,ascii", 4711, "303034373131"},  // "004711"
        {"0,4,ascii", 9999, "39393939"},
        {"0,4,ascii", 10000, ""},
        {"0,4,hex", 0xBEEF, "42454546"},  // "BEEF", upper case
        {"0,3,hex", 0x1000, ""},
    };
    // The number 1001 is 0x3E9, so four bytes "le" start with E9 03 and "be" ends with them
    // reversed. Three "bcd" bytes hold six decimal digits, which takes 123456 but not 1000000;
    // "ascii" and "hex" spend one byte on each digit, so four bytes of "ascii" end at 9999.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placement + std::string(" ") + std::to_string(c.number));
        std::string error;
        const auto placement = ParseSerialPlacement(c.placement, error);
        ASSERT_TRUE(placement) << error;
        // EncodeSerial gives no value when the number does not fit, rather than cutting it: 65536
        // in two bytes is refused, not written as 0000. The comparison below turns that missing
        // value into the empty string of the table.
        const auto bytes = EncodeSerial(c.number, *placement);
        EXPECT_EQ(bytes ? Hex(*bytes) : std::string(), c.bytes);
        EXPECT_EQ(ParseSerialPlacement(SerialPlacementText(*placement), error), placement);
    }
    // Among these are limits of length and address: eleven "bcd" bytes would hold 22 digits while
    // the largest 64-bit number has 20, nine "le" bytes are more than such a number fills, and
    // four bytes from 0xFFFE would run past 0xFFFF.
    for (const char* wrong : {"0x7F0,4", "0x7F0,4,le,x", "0x7F0,four,le", "0x7F0,4,utf8", "zz,4,le", "0x7F0,0,le",
                              "0x7F0,9,le", "0x7F0,11,bcd", "0xFFFE,4,le"}) {
        std::string error;
        EXPECT_FALSE(ParseSerialPlacement(wrong, error)) << wrong;
        EXPECT_FALSE(error.empty()) << wrong;
    }
}

TEST_F(TempFolder, TheSerialFileGivesEveryNumberOnceToProcessesTakingAtOnce) {
    const std::string file = path("serials.txt");
    EXPECT_THROW(SerialFile(file, std::nullopt).prepare(), SetupError);  // no file and no start
    // With a start and no file, prepare() creates the file. What the file holds is the next number
    // to give, so it reads 100 before anything is taken.
    EXPECT_EQ(SerialFile(file, 100).prepare(), 100u);
    EXPECT_EQ(read("serials.txt"), "100\n");

    // Eight processes take 25 numbers each, as fast as they can.
    constexpr int kProcesses = 8, kTakes = 25;
    std::vector<int> pipes;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Separate processes share no memory, so only the file and its lock can keep their numbers
        // apart.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const SerialFile serials(file, std::nullopt);
            for (int k = 0; k < kTakes; ++k) {
                const std::uint64_t number = serials.take(1);
                // The numbers go to the parent as raw 8-byte values. One child's 25 come to 200
                // bytes, which a pipe holds without blocking, so the parent can read the pipes one
                // after another. _exit leaves the child without running the rest of the test
                // program or the fixture's destructors.
                if (::write(fds[1], &number, sizeof number) != sizeof number) ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now and later children are forked after
        // that, so the child holds the last one. Its exit gives the read loop below an end of
        // file; with a write end still open here that loop would wait forever.
        pipes.push_back(fds[0]);
        children.push_back(pid);
    }
    // A multiset keeps duplicates, so its size counts every number received, while the set built
    // from it below counts the distinct ones. A number given twice makes the two sizes differ.
    std::multiset<std::uint64_t> taken;
    for (const int fd : pipes) {
        std::uint64_t number;
        while (::read(fd, &number, sizeof number) == sizeof number) taken.insert(number);
        ::close(fd);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(taken.size(), std::size_t(kProcesses * kTakes));
    EXPECT_EQ(std::set<std::uint64_t>(taken.begin(), taken.end()).size(), taken.size()) << "a number given twice";
    EXPECT_EQ(*taken.begin(), 100u);
    // The last number is 100 + 8 * 25 - 1 = 299. With 200 distinct numbers between 100 and 299,
    // none was skipped either, and the file has moved on to 300.
    EXPECT_EQ(*taken.rbegin(), 100u + kProcesses * kTakes - 1);
    EXPECT_EQ(read("serials.txt"), std::to_string(100 + kProcesses * kTakes) + "\n");
    // Nothing is left behind but the lock.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"serials.txt", "serials.txt.lock"}));
}

TEST_F(TempFolder, ANumberGoesBackOnlyWhenNoneWasTakenAfterIt) {
    const SerialFile serials(path("sn"), 10);
    serials.prepare();
    // take(5) returns the number in the file and moves the file on by five, from 10 to 15.
    // giveBack(10, 5) can undo that here because nothing was taken in between.
    const std::uint64_t first = serials.take(5);
    EXPECT_EQ(first, 10u);
    EXPECT_TRUE(serials.giveBack(first, 5));
    EXPECT_EQ(read("sn"), "10\n");
    const std::uint64_t again = serials.take(5);
    EXPECT_EQ(again, 10u);
    serials.take(5);
    EXPECT_FALSE(serials.giveBack(again, 5));  // 15 has been taken since: 10 stays used
    EXPECT_EQ(read("sn"), "20\n");

    // Text that is no number is an error even though this SerialFile was given the start 10:
    // falling back to the start would hand out used numbers again.
    std::ofstream(path("sn")) << "twelve\n";
    EXPECT_THROW(serials.take(1), SetupError);
}

// A line's serial file is often a link into a shared folder: each number goes to the file
// the link points to, and the link stays a link.
TEST_F(TempFolder, ASerialFileThatIsALinkKeepsItsLink) {
    std::filesystem::create_directory(path("shared"));
    std::ofstream(path("shared/line-3")) << "500\n";
    std::filesystem::create_symlink("shared/line-3", path("sn"));
    const SerialFile serials(path("sn"), std::nullopt);
    EXPECT_EQ(serials.prepare(), 500u);
    EXPECT_EQ(serials.take(1), 500u);
    // Replacing the file under the link's own name would turn the link into an ordinary file and
    // leave the shared one at 500, so both are checked after the first take.
    EXPECT_TRUE(std::filesystem::is_symlink(path("sn")));
    EXPECT_EQ(read("shared/line-3"), "501\n");
    EXPECT_EQ(serials.take(1), 501u);
    EXPECT_EQ(read("shared/line-3"), "502\n");
}

// A serial number over a gap of an Intel HEX file follows its records as a record of its
// own; over its data (--serial-over) it changes the record that holds it.
TEST(SerialImage, TheNumberGoesIntoTheRecordsSent) {
    Firmware firmware;
    std::vector<Firmware::LinedRecord> records;
    // Two records of 16 bytes fill 0x00 to 0x1F without a gap, so they form one run of 32 bytes.
    // The bytes go in twice, as plain values through store() and as records that also carry the
    // texts of the file.
    for (std::uint32_t start : {0x00u, 0x10u}) {
        HexRecord record;
        record.AddressValue = std::uint16_t(start);
        record.AddressText = start ? "0010" : "0000";
        record.DataLength = 16;
        for (int k = 0; k < 16; ++k) {
            record.DataBytes.push_back(std::uint8_t(k));
            record.PairTexts.push_back("0" + std::string(1, "0123456789abcdef"[k]));
        }
        firmware.store(start, record.DataBytes.data(), 16, FilePlace{int(start / 16 + 1), {}, {}});
        records.push_back({record, int(start / 16 + 1)});
    }
    firmware.setHexRecords(records);

    // 0x7F0 lies far beyond 0x1F, so the two bytes become a third record and the count goes from
    // 32 to 34.
    const Firmware gap = WithBytes(firmware, 0x7F0, {0x31, 0x32});
    ASSERT_EQ(gap.hexRecords()->size(), 3u);
    EXPECT_EQ(gap.hexRecords()->at(0).record.PairTexts[1], "01");  // the file's own texts stay
    EXPECT_EQ(gap.hexRecords()->at(2).record.AddressText, "07F0");
    EXPECT_EQ(gap.hexRecords()->at(2).record.PairTexts, (std::vector<std::string>{"31", "32"}));
    EXPECT_EQ(gap.byteCount(), 34u);
    EXPECT_FALSE(gap.conflict());

    // The three bytes fall on both sides of a record's end: 0x1E and 0x1F are bytes 14 and 15 of
    // the record at 0x10, and 0x20 belongs to no record, so it gets one of its own.
    const Firmware over = WithBytes(firmware, 0x1E, {0xAB, 0xCD, 0xEF});
    ASSERT_EQ(over.hexRecords()->size(), 3u);
    EXPECT_EQ(over.hexRecords()->at(1).record.PairTexts[14], "AB");
    EXPECT_EQ(over.hexRecords()->at(1).record.DataBytes[15], 0xCD);
    EXPECT_EQ(over.hexRecords()->at(2).record.AddressText, "0020");
    EXPECT_EQ(over.at(0x20), 0xEF);

    // --record-size cuts each run of consecutive bytes, whatever records the file had.
    const auto cut = RecordsToSend(gap, 20);
    // The run of 32 bytes becomes 20 and 12, the second starting at 20 = 0x14, across the border
    // the file had at 0x10. The two bytes at 0x7F0 stay apart because a run ends at a gap. With
    // 122 the first run fits in one record, which leaves two.
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0].DataLength, 20);
    EXPECT_EQ(cut[1].AddressText, "0014");
    EXPECT_EQ(cut[1].DataLength, 12);
    EXPECT_EQ(cut[2].AddressText, "07F0");
    EXPECT_EQ(SourceOf(gap, 20)->byteCount(), 34);
    EXPECT_EQ(RecordsToSend(gap, 122).size(), 2u);
}

TEST(ChipRecord, LinesOfBothKindsCarryEveryField) {
    ChipRecord record;
    record.time = "2027-01-02T03:04:05.678Z";
    record.port = "/dev/ttyUSB0";
    record.chip = "AT89C2051";
    record.command = "write";
    record.file = "fw, \"final\".hex";
    record.serial = 1234;
    record.ok = false;
    record.failedStep = "verify";
    record.address = "0013";
    record.seconds = 2.5;
    const std::string json = ChipRecordJson(record);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    ASSERT_FALSE(object.isEmpty()) << json;
    // The object has 18 members, as many as the CSV header has columns, though the record above
    // leaves several fields unset. Leaving a field unset does not drop its key.
    EXPECT_EQ(object.keys().size(), 18);
    const ChipRecord back = ChipRecordOfJson(object);
    EXPECT_EQ(ChipRecordJson(back), json);
    EXPECT_EQ(ChipRecordCsvHeader(),
              "time,host,version,port,port_device,port_usb_serial,chip,signature,command,file,sha256,crc32,serial,"
              "ok,failed_step,address,seconds,exit_code");
    EXPECT_EQ(ChipRecordCsv(record),
              "2027-01-02T03:04:05.678Z,,,/dev/ttyUSB0,,,AT89C2051,,write,\"fw, \"\"final\"\".hex\",,,1234,false,"
              "verify,0013,2.500,1");
    // A run without a serial number keeps the key and gives it null, so it cannot be mistaken for
    // the number 0.
    record.serial.reset();
    EXPECT_NE(ChipRecordJson(record).find("\"serial\":null"), std::string::npos);

    // The check values of CRC-32 and SHA-256.
    const std::string nine = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size()), 0xCBF43926u);
    EXPECT_EQ(DigestOfBytes({'a', 'b', 'c'}).sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ProductionOptions, RightAndWrong) {
    const ParsedArguments right = ParseArguments(
        Words("-P COM1 -c AT89C2051 --serial 0x7F0,4,ascii --serial-file sn.txt --serial-start 1000 --serial-step 2 "
              "--serial-reuse --log run.csv --record-size 122 write fw.hex"));
    ASSERT_TRUE(right.options) << right.error;
    const Options& o = *right.options;
    EXPECT_EQ(o.serial, (SerialPlacement{0x7F0, 4, SerialFormat::Ascii}));
    EXPECT_EQ(o.serialFile, "sn.txt");
    EXPECT_EQ(o.serialStart, 1000u);
    EXPECT_EQ(o.serialStep, 2u);
    EXPECT_TRUE(o.serialReuse);
    EXPECT_EQ(o.log, "run.csv");
    EXPECT_EQ(o.recordSize, 122);

    const ParsedArguments job = ParseArguments(Words("--ports COM1,COM2 --job line.toml --repeat -q"));
    ASSERT_TRUE(job.options) << job.error;
    EXPECT_EQ(job.options->job, "line.toml");
    EXPECT_TRUE(job.options->repeat);

    const struct {
        const char* line;
        // A fragment that the error has to contain, not the whole message, so the wording around
        // it is free to change.
        const char* says;
    } wrong[] = {
        {"-P COM1 -c AT89C51 --serial 0x7F0,4,le program fw.hex", "--serial needs --serial-file PATH"},
        {"-P COM1 -c AT89C51 --serial 0x7F0,4,le --serial-file a --serial-number 3 program fw.hex", "not both"},
        {"-P COM1 -c AT89C51 --serial 0x7F0,4,le --serial-file a verify fw.hex", "give --serial-number N"},
        {"-P COM1 -c AT89C51 --serial 0x7F0,4,le --serial-file a erase", "--serial goes with program"},
        {"-P COM1 -c AT89C51 --serial 0x7F0,4,le --serial-file a --lenient program fw.hex", "--lenient"},
        {"-P COM1 -c AT89C51 --serial-file a program fw.hex", "go with --serial ADDRESS"},
        {"-P COM1 -c AT89C51 --serial 0,4,le --serial-number 1 --serial-start 5 program f", "go with --serial-file"},
        {"-P COM1 -c AT89C51 --serial 0,4,le --serial-file a --serial-step 0 program f", "from 1"},
        {"--ports COM1,COM2 -c AT89C51 --serial 0,4,le --serial-number 5 program f", "each its own"},
        {"-P COM1 -c AT89C51 --serial 0,4,le --serial-number 5 --repeat write f", "each its own"},
        {"-P COM1 -c AT89C51 --record-size 123 program fw.hex", "1 to 122"},
        {"-P COM1 -c AT89C51 --record-size 0 program fw.hex", "1 to 122"},
        {"-P COM1 -c AT89C51 --record-size 16 erase", "--record-size goes with"},
        {"-P COM1 -c AT89C51 --record-size 16 compare fw.hex", "--record-size goes with"},
        {"-P COM1 -c AT89C51 --log run.txt erase", ".jsonl"},
        {"-P COM1 --log run.csv search", "not search"},
        {"-P COM1 -c AT89C51 --repeat read out.hex", "--repeat"},
        {"-P COM1 -c AT89C51 --repeat program -", "FILE \"-\""},
        {"-P COM1 -c AT89C51 --lock-level 3 write fw.hex", "auto only"},
        {"-P COM1 --job j.toml -c AT89C51", "--chip does not go with --job"},
        {"-P COM1 --job j.toml --serial-start 5", "--serial-start does not go with --job"},
        {"-P COM1 --job j.toml write fw.hex", "give none"},
        {"--job j.toml", "--port"},
    };
    for (const auto& c : wrong) {
        const ParsedArguments parsed = ParseArguments(Words(c.line));
        EXPECT_FALSE(parsed.options) << c.line;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.line << ": " << parsed.error;
    }
}

// Sixty-four hexadecimal digits, the length a job's sha256 must have. The tests below never create
// fw.hex, so the value is only carried through ApplyJob and not compared with a file.
const char* const kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST_F(TempFolder, AJobNamesEverythingAndItsPathsAreFromItsFolder) {
    // Keys of the job itself have to come before the first [table], since in TOML a key belongs to
    // the table above it.
    std::ofstream(path("line.toml")) << "chip = \"at89s8252\"\ncommand = \"auto\"\nlock = 2\nlog = \"run.jsonl\"\n"
                                     << "[firmware]\nfile = \"fw.hex\"\nsha256 = \"" << kSha << "\"\nrecord_size = 64\n"
                                     << "[serial]\naddress = 0x7F0\nlength = 4\nformat = \"bcd\"\n"
                                     << "file = \"/var/serials\"\nstart = 7\nstep = 3\nreuse = true\n"
                                     << "[fuses]\nspi = \"dis\"\n";
    ProductionPlan given;
    // The port comes from the plan passed in, as this job names none; ApplyJob has to keep it
    // while it fills in the rest.
    given.ports = {"COM1"};
    const ProductionPlan o = ApplyJob(path("line.toml"), given);
    EXPECT_EQ(o.chip.chips, std::vector<int>{tolvik::kAT89S8252});
    EXPECT_EQ(o.command, Command::Auto);
    EXPECT_EQ(o.autoLock, 2);
    // Relative names are joined to the folder of the job file, so a job works from any working
    // directory. The serial file has an absolute path and keeps it as written.
    EXPECT_EQ(o.records.log, path("run.jsonl"));
    EXPECT_EQ(o.firmware.file, path("fw.hex"));
    EXPECT_EQ(o.firmware.sha256, kSha);
    EXPECT_EQ(o.firmware.recordSize, 64);
    ASSERT_TRUE(o.serial);
    EXPECT_EQ(o.serial->placement, (SerialPlacement{0x7F0, 4, SerialFormat::Bcd}));
    EXPECT_EQ(o.serial->file, "/var/serials");
    EXPECT_EQ(o.serial->start, 7u);
    EXPECT_EQ(o.serial->step, 3u);
    EXPECT_TRUE(o.serial->reuse);
    ASSERT_TRUE(o.jobFuses);
    EXPECT_FALSE(o.jobFuses->spiEnabled);
    EXPECT_FALSE(o.jobFuses->secondEnabled);
    EXPECT_EQ(o.port(), "COM1");
}

TEST_F(TempFolder, AJobThatCannotBeTakenAsItStandsIsRefused) {
    // This text ends inside [firmware], so the colour = 3 put after it belongs to that table.
    // Adding [firmware] once more in the last case defines a table twice, which TOML forbids, so
    // the job is refused as no TOML at all.
    const std::string firmware = std::string("[firmware]\nfile = \"fw.hex\"\nsha256 = \"") + kSha + "\"\n";
    const struct {
        std::string job;
        const char* says;
    } cases[] = {
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n" + firmware + "colour = 3\n", "colour is no key of a job"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n" + firmware + "[serial]\nadress = 1\n", "serial.adress is no key"},
        {"chip = \"AT89C2051\"\ncommand = \"erase\"\n" + firmware, "command takes \"write\", \"auto\" or \"program\""},
        {"chip = \"AT89C99\"\ncommand = \"write\"\n" + firmware, "names no chip"},
        {"chip = \"ATXXXXXX\"\ncommand = \"write\"\n" + firmware, "with a signature"},
        {"command = \"write\"\n" + firmware, "chip is needed"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n", "[firmware] is needed"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n[firmware]\nfile = \"fw.hex\"\n", "firmware.sha256 is needed"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n[firmware]\nfile = \"fw.hex\"\nsha256 = \"abc\"\n", "64 hexadecimal"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\nlock = 3\n" + firmware, "lock goes with the command \"auto\""},
        {"chip = \"AT89C2051\"\ncommand = \"auto\"\nlock = \"3\"\n" + firmware, "lock must be a whole number"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\nlog = \"x.txt\"\n" + firmware, ".csv or .jsonl"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n" + firmware + "[serial]\naddress = 0\nlength = 40\n"
         "format = \"le\"\nfile = \"s\"\n", "1 to 8 bytes"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n" + firmware + "[fuses]\nspi = \"on\"\n", "\"ena\" or \"dis\""},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n" + firmware + "[fuses]\nspi = \"ena\"\n", "it has no fuses"},
        {"chip = \"AT89S53\"\ncommand = \"write\"\n" + firmware + "[fuses]\nspi = \"ena\"\nsecond = \"dis\"\n",
         "for AT90S chips only"},
        {"chip = \"AT89C2051\"\ncommand = \"write\"\n" + firmware + "[firmware]\n", "no TOML file"},
    };
    for (const auto& c : cases) {
        // The stream is a temporary and closes at the end of this statement, so the whole job is
        // written out before ApplyJob reads it. trunc clears the job of the case before.
        std::ofstream(path("job.toml"), std::ios::trunc) << c.job;
        try {
            ApplyJob(path("job.toml"), ProductionPlan{});
            ADD_FAILURE() << "taken: " << c.job;
        } catch (const SetupError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.job << "\n" << error.what();
        }
    }
    EXPECT_THROW(ApplyJob(path("none.toml"), ProductionPlan{}), SetupError);
}

// A slow link is named where its cause can be: a USB adapter whose latency timer is above
// 1 ms, a network port's server; never a pseudo-terminal or a port of the machine's own,
// whose delays only a loaded machine makes.
TEST_F(TempFolder, ASlowLinkIsNamedWhereItsCauseCanBe) {
    // A folder laid out like the system's /sys, handed to SlowLinkNote as its last argument, so
    // the result does not depend on the adapters of the machine running the test.
    const std::string sysfs = path("sys");
    for (const auto& [name, timer] : {std::pair{"ttyUSB0", "16"}, std::pair{"ttyUSB1", "1"}}) {
        std::filesystem::create_directories(sysfs + "/class/tty/" + name + "/device");
        std::ofstream(sysfs + "/class/tty/" + name + "/device/latency_timer") << timer << "\n";
    }
    const struct {
        const char* port;
        const char* device;
        // ttyUSB0 with its timer at 16 gets a note at 15 ms and none at 3, so the timer alone is
        // not enough; ttyUSB1 with its timer at 1 gets none even at 40.
        double excessMs;
        const char* says;  // nullptr: no note
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 15, "latency timer holds every reply back (16 ms now)"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 3, nullptr},    // within what a quick link takes
        {"/dev/ttyUSB1", "/dev/ttyUSB1", 40, nullptr},   // already at 1 ms: the machine is busy
        {"/dev/pts/3", "/dev/pts/3", 500, nullptr},      // a pseudo-terminal: nothing to name
        {"/dev/ttyS0", "/dev/ttyS0", 80, nullptr},       // the machine's own port
        {"tcp://bench:3001", "tcp://bench:3001", 45, "ser2net port with its default chardelay"},
        {"rfc2217://bench:3002", "rfc2217://bench:3002", 10, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.excessMs));
        const auto note = SlowLinkNote(c.port, c.device, c.excessMs, sysfs);
        if (!c.says) {
            EXPECT_FALSE(note) << *note;
            continue;
        }
        ASSERT_TRUE(note);
        EXPECT_NE(note->find(c.says), std::string::npos) << *note;
        // rfind with position 0 can match only at the very start, so this checks how the note
        // begins.
        EXPECT_EQ(note->rfind("the programmer's replies come late: the signature check took ", 0), 0u) << *note;
    }
}

}  // namespace
}  // namespace tolvik::cli
