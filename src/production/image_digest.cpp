/*
 * Takes a SHA-256 and a CRC-32 of one byte string. For a record source, the records are first laid
 * into a 64 KiB image, then the addresses they gave are packed in rising order, so neither the
 * order nor the splitting of records that do not overlap changes the result. The addresses
 * themselves are not hashed: the same bytes moved elsewhere give the same digests.
 */
#include "production/image_digest.h"

#include <QCryptographicHash>

#include <array>
#include <cstdio>

#include "device/messages.h"

namespace tolvik::production {

namespace {

// Reading a source needs a Messages; this one drops the text and answers no, so a digest waits for
// nobody.
class Silent : public Messages {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Entry 128, for one, shifts down to 1 in seven steps, and the eighth turns it into
            // 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = CrcTable()[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    // With no bytes the two inversions cancel, and the result is 0.
    return crc ^ 0xFFFFFFFFu;
}

ImageDigest DigestOfBytes(const std::vector<std::uint8_t>& bytes) {
    ImageDigest digest;
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    digest.sha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", unsigned(Crc32(bytes.data(), bytes.size())));
    digest.crc32 = crc;
    digest.byteCount = std::uint32_t(bytes.size());
    return digest;
}

std::string DigestOfFileBytes(const std::string& bytes) {
    // A view, not a QByteArray of them: a copy would double a big file's memory.
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

ImageDigest DigestOfSource(const RecordSource& source) {
    std::vector<std::uint8_t> image(0x10000, 0);
    // Tells a data byte of 0 from an address that no record gave; only the first is hashed.
    std::vector<bool> present(0x10000, false);
    Silent silent;
    RecordSource::Reading reading = source.read(silent);
    SourceRecord record;
    while (reading.next(record))
        for (std::size_t k = 0; k < record.record.DataBytes.size(); ++k) {
            // A record that runs past the top wraps: two bytes from 0xFFFF land at 0xFFFF and
            // 0x0000.
            const std::size_t address = (record.record.AddressValue + k) & 0xFFFF;
            image[address] = record.record.DataBytes[k];
            present[address] = true;
        }
    std::vector<std::uint8_t> bytes;
    for (std::size_t address = 0; address < image.size(); ++address)
        if (present[address]) bytes.push_back(image[address]);
    return DigestOfBytes(bytes);
}

}  // namespace tolvik::production
