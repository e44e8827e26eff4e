#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli/report.h"

namespace tolvik::cli {
namespace {

// Whatever a report writes to a FILE*, as text.
class Captured {
public:
    Captured() : m_file(::open_memstream(&m_buffer, &m_size)) {}
    ~Captured() {
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::FILE* file() { return m_file; }
    std::string text() {
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

TEST(ProgressLine, ShowsBytesRateAndTimeLeft) {
    const std::string half = FormatProgressLine({"Program", 1024, 2048, 2000}, 79);
    EXPECT_NE(half.find(" 50%"), std::string::npos) << half;
    EXPECT_NE(half.find("1024/2048 bytes"), std::string::npos) << half;
    EXPECT_NE(half.find("512 B/s"), std::string::npos) << half;
    EXPECT_NE(half.find("0:02 left"), std::string::npos) << half;
    EXPECT_LE(half.size(), 79u);
    EXPECT_EQ(half.rfind("Program [", 0), 0u) << half;

    // Nothing to go by yet, nothing in all, a narrow terminal, a long transfer.
    EXPECT_NE(FormatProgressLine({"Reading", 0, 20480, 0}, 79).find("    0/20480 bytes      0 B/s     0:00 left"),
              std::string::npos);
    EXPECT_NE(FormatProgressLine({"Verify", 0, 0, 500}, 79).find("  0%"), std::string::npos);
    EXPECT_LE(FormatProgressLine({"Reading", 5, 20480, 1000}, 30).size(), 30u);
    EXPECT_NE(FormatProgressLine({"Reading", 1, 20480, 1000}, 79).find("5:41:19 left"), std::string::npos);
}

// The counts, the rate and the time left grow and shrink by digits as a transfer goes on;
// the bar keeps its place and width all the same, and so does the line.
TEST(ProgressLine, KeepsOneWidthFromTheFirstByteToTheLast) {
    for (const std::int64_t total : {std::int64_t(1024), std::int64_t(20480)}) {
        const Progress points[] = {
            {"Reading", 0, total, 0},     // nothing to go by yet
            {"Reading", 1, total, 1000},  // 1 B/s: hours left
            {"Reading", 9, total, 1000},
            {"Reading", 10, total, 200},  // a quick start
            {"Reading", 99, total, 900},
            {"Reading", 100, total, 210},       // 476 B/s, the line's pace
            {"Reading", total / 2, total, 40},  // far beyond the line, as --no-pace runs
            {"Reading", total - 1, total, 2150},
            {"Reading", total, total, 2151},
        };
        const std::string first = FormatProgressLine(points[0], 79);
        for (const Progress& point : points) {
            const std::string line = FormatProgressLine(point, 79);
            SCOPED_TRACE(line);
            EXPECT_EQ(line.size(), first.size());
            EXPECT_EQ(line.find('['), first.find('['));
            EXPECT_EQ(line.find(']'), first.find(']'));
            EXPECT_LE(line.size(), 79u);
        }
        EXPECT_GE(first.find(']') - first.find('['), 20u) << first;  // a bar to look at in 79 columns
    }
    // A rate beyond its field cuts the end of the line, never the bar.
    const std::string usual = FormatProgressLine({"Program", 512, 2048, 1000}, 79);
    const std::string quick = FormatProgressLine({"Program", 1024, 2048, 1}, 79);
    EXPECT_EQ(quick.find(']'), usual.find(']')) << quick;
}

TEST(JsonReport, EveryLineIsOneJsonObjectWithTheTextsExact) {
    Captured out;
    JsonReport report(out.file());
    report.status("Blank: Wait ! ", true);
    report.status("Error Adress 0014H", false);
    report.message("Eras Faile  ");
    report.question("File exists. Overwrite \"a\\b\"?", false);
    report.progress({"Program", 3, 10, 100});
    report.progress({"Program", 3, 10, 150});  // the same percentage: no new line
    report.chipFound("AT90S1200", "SPI=Ena:Rcen=Ena ");
    report.note("bad byte \xff\x01 here");
    report.result("program", 1, "failed: \"Faile.\"");

    std::vector<QJsonObject> objects;
    std::istringstream lines(out.text());
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        ASSERT_TRUE(document.isObject()) << line;
        objects.push_back(document.object());
    }
    ASSERT_EQ(objects.size(), 8u);
    EXPECT_EQ(objects[0]["type"].toString(), "status");
    EXPECT_EQ(objects[0]["text"].toString(), "Blank: Wait ! ");
    EXPECT_TRUE(objects[0]["heading"].toBool());
    EXPECT_FALSE(objects[1]["heading"].toBool());
    EXPECT_EQ(objects[2]["text"].toString(), "Eras Faile  ");
    EXPECT_EQ(objects[3]["text"].toString(), "File exists. Overwrite \"a\\b\"?");
    EXPECT_FALSE(objects[3]["answer"].toBool());
    EXPECT_EQ(objects[4]["done"].toInt(), 3);
    EXPECT_EQ(objects[4]["total"].toInt(), 10);
    EXPECT_EQ(objects[4]["percent"].toInt(), 30);
    EXPECT_EQ(objects[5]["fuse"].toString(), "SPI=Ena:Rcen=Ena ");
    EXPECT_EQ(objects[6]["text"].toString(), QString::fromUtf8("bad byte \uFFFD\u0001 here"));
    EXPECT_EQ(objects[7]["type"].toString(), "result");
    EXPECT_EQ(objects[7]["exit_code"].toInt(), 1);
    EXPECT_FALSE(objects[7]["ok"].toBool());
}

// A slow link is a note of its own and a member of the result it came before, once.
TEST(JsonReport, ASlowLinkIsANoteAndAMemberOfTheResult) {
    Captured out;
    JsonReport report(out.file());
    report.slowLink("the programmer's replies come late", 15.4);
    report.result("lock", 0, "Pass.");
    report.result("lock", 0, "Pass.");
    std::vector<std::string> lines;
    std::istringstream text(out.text());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"type\":\"note\",\"text\":\"the programmer's replies come late\"}");
    EXPECT_NE(lines[1].find(",\"slow_link_ms\":15"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].find("slow_link_ms"), std::string::npos) << lines[2];
}

TEST(TextReport, StatusToOutMessagesAndTheBarToErrWithTheBarClearedFirst) {
    Captured out, err;
    {
        TextReport report(out.file(), err.file(), true);
        report.status("Program:", true);
        report.progress({"Program", 1, 4, 10});
        report.progress({"Program", 2, 4, 20});  // too soon after the last: not drawn
        report.message("Error Adress 0002");
        report.status("Faile.", false);
        report.result("program", 1, "failed");
    }
    EXPECT_EQ(out.text(), "Program:\nFaile.\n");
    const std::string e = err.text();
    EXPECT_EQ(e.find("2/4"), std::string::npos);
    const auto bar = e.find("\rProgram [");
    const auto cleared = e.find("\r\033[K");
    const auto message = e.find("Error Adress 0002\n");
    ASSERT_NE(bar, std::string::npos);
    ASSERT_NE(message, std::string::npos);
    EXPECT_LT(bar, cleared);
    EXPECT_LT(cleared, message);
    EXPECT_NE(e.find("tolvik-cli: program: failed\n"), std::string::npos);

    Captured plainOut, plainErr;
    TextReport noTerminal(plainOut.file(), plainErr.file(), false);
    noTerminal.progress({"Reading", 1, 2, 10});
    noTerminal.progressEnded();
    EXPECT_EQ(plainErr.text(), "");
}

}  // namespace
}  // namespace tolvik::cli
