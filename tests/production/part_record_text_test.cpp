#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>

#include "production/part_record_text.h"

namespace tolvik::production {
namespace {

PartRecord Sample() {
    PartRecord r;
    r.id = 42;
    r.counter = "line";
    r.state = PartState::Failed;
    r.station = "bench \"A\", left";
    r.host = "host-1";
    r.version = "3.4";
    r.port = "/dev/ttyUSB0";
    r.portDevice = "/dev/ttyUSB0";
    r.portUsbSerial = "FT123";
    r.chip = "AT89C2051";
    r.signature = "1E21";
    r.command = "write";
    r.file = "o'brien.hex";
    r.job = "5f2be1";
    r.sha256 = "ab12";
    r.crc32 = "0badf00d";
    r.failedStep = "program";
    r.address = "07F0";
    r.note = "two\nlines\t\x01";
    r.reservedAt = "2027-01-02T17:43:07.123Z";
    r.endedAt = "2027-01-02T17:43:10.456Z";
    r.seconds = 3.25;
    r.pid = 4321;
    return r;
}

TEST(PartRecordText, SerialNumbersAreWrittenAndReadAsExactDigits) {
    // 2^53 + 1 is the first a double does not hold.
    const std::optional<std::uint64_t> serials[] = {std::nullopt, 0, (std::uint64_t{1} << 53) + 1, UINT64_MAX};
    for (const auto& serial : serials) {
        PartRecord record = Sample();
        record.serial = serial;
        const std::string json = PartRecordJson(record);
        const std::string digits = serial ? std::to_string(*serial) : "null";
        EXPECT_NE(json.find("\"serial\":" + digits + ","), std::string::npos) << json;
        const std::optional<PartRecord> back = PartRecordOfJson(json);
        ASSERT_TRUE(back) << json;
        EXPECT_EQ(back->serial, serial) << json;
        const std::string csv = PartRecordCsv(record);
        EXPECT_NE(csv.find(",failed," + (serial ? digits : std::string()) + ",line,"), std::string::npos) << csv;
    }
}

TEST(PartRecordText, EveryFieldIsInTheJsonLineAndTheCsvLineInOneOrder) {
    PartRecord record = Sample();
    record.serial = 1004;
    const std::string json = PartRecordJson(record);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    EXPECT_EQ(object.size(), 24);
    EXPECT_EQ(object["state"].toString(), "failed");
    EXPECT_EQ(object["station"].toString(), "bench \"A\", left");
    EXPECT_EQ(object["note"].toString().toStdString(), record.note);

    const std::optional<PartRecord> back = PartRecordOfJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(PartRecordJson(*back), json);  // nothing lost on the way back
    EXPECT_FALSE(PartRecordOfJson("not json"));

    std::string header;
    for (const char* const* field = PartRecordFields(); *field; ++field)
        header += std::string(header.empty() ? "" : ",") + *field;
    EXPECT_EQ(PartRecordCsvHeader(), header);
    EXPECT_TRUE(header.starts_with("id,state,serial,counter,station,"));
    EXPECT_EQ(PartRecordCsv(record),
              "42,failed,1004,line,\"bench \"\"A\"\", left\",host-1,3.4,/dev/ttyUSB0,/dev/ttyUSB0,FT123,AT89C2051,1E21,"
              "write,o'brien.hex,5f2be1,ab12,0badf00d,program,07F0,\"two\nlines\t\x01\",2027-01-02T17:43:07.123Z,"
              "2027-01-02T17:43:10.456Z,3.250,4321");
}

}  // namespace
}  // namespace tolvik::production
