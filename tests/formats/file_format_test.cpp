/*
 * Checks the two ways text becomes a format: FormatOfName judges a path by its last suffix,
 * FormatOfChoice judges a word given on its own, and both answer nullopt for what they do not
 * know. A format's own name is refused as a suffix but accepted as a choice, so the two lookups
 * differ on purpose.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/file_format.h"

namespace tolvik {
namespace {

TEST(FileFormat, TheSuffixNamesTheFormat) {
    const struct {
        const char* path;
        std::optional<FileFormat> format;
    } cases[] = {
        {"counter.hex", FileFormat::IntelHex},
        {"build/counter.ihx", FileFormat::IntelHex},
        {"FIRMWARE.HEX", FileFormat::IntelHex},
        {"a.srec", FileFormat::SRecord},
        {"a.s19", FileFormat::SRecord},
        {"a.S28", FileFormat::SRecord},
        {"a.s37", FileFormat::SRecord},
        {"a.mot", FileFormat::SRecord},
        {"dump.bin", FileFormat::Binary},
        {"counter.elf", FileFormat::Elf},
        {"archive.hex.gz", std::nullopt},
        {"counter", std::nullopt},
        {"-", std::nullopt},
        {".hex", std::nullopt},              // a hidden file without a suffix
        {"v1.2/counter", std::nullopt},      // a dot in a folder's name is no suffix
        {"counter.ihex", std::nullopt},      // format names are no suffixes
        {"counter.binary", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatOfName(c.path), c.format) << c.path;
}

TEST(FileFormat, AChoiceTakesTheNamesAndTheSuffixes) {
    // Feeds what FormatName gives back into FormatOfChoice, so a name changed on one side only
    // fails here.
    for (FileFormat format : {FileFormat::IntelHex, FileFormat::SRecord, FileFormat::Binary, FileFormat::Elf})
        EXPECT_EQ(FormatOfChoice(FormatName(format)), format) << FormatName(format);
    EXPECT_EQ(FormatOfChoice("S19"), FileFormat::SRecord);
    EXPECT_EQ(FormatOfChoice("bin"), FileFormat::Binary);
    EXPECT_EQ(FormatOfChoice(""), std::nullopt);
    // A choice is the bare word, without the dot that sets off a suffix in a path.
    EXPECT_EQ(FormatOfChoice(".hex"), std::nullopt);
    EXPECT_EQ(FormatOfChoice("intel"), std::nullopt);
    EXPECT_FALSE(CanWrite(FileFormat::Elf));
    EXPECT_TRUE(CanWrite(FileFormat::Binary));
}

}  // namespace
}  // namespace tolvik
