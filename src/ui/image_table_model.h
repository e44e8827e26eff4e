#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/firmware.h"
#include "formats/image_comparison.h"

namespace tolvik {

// An image of the code space as a table for a view: one row of 16 bytes per address that
// is a multiple of 16, from the row of the lowest byte to that of the highest, the
// address in the row's header, then the bytes in hexadecimal, then their characters.
// Addresses the image has no byte for (a file's gaps) show as "--", greyed, apart from an
// erased FF. Bytes where the chip and the file differ are marked. The view asks only for
// the cells it shows, so a whole 64 KiB image costs no more to scroll than a row.
class ImageTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kBytesPerRow = 16;
    static constexpr int kCharactersColumn = kBytesPerRow;  // the last column

    explicit ImageTableModel(QObject* parent = nullptr);

    // The image shown; an empty one shows no rows.
    void setImage(const Firmware& image);
    // The bytes marked as differing, with the other side's value for their tooltips.
    void setDifferences(const std::vector<ByteDifference>& differences, bool chipSide);
    const std::set<std::uint16_t>& differingAddresses() const { return m_differing; }

    // The address of a byte cell; nothing for the characters column or an invalid index.
    std::optional<std::uint16_t> addressAt(const QModelIndex& index) const;
    // The cell of `address`; invalid when it lies outside the rows shown.
    QModelIndex indexOf(std::uint16_t address) const;
    // The address that row `row` starts at.
    std::uint32_t rowAddress(int row) const { return m_firstRow * kBytesPerRow + std::uint32_t(row) * kBytesPerRow; }

    // A row as one line: "0010  12 34 -- ... |.4V|".
    QString rowText(int row) const;
    // The byte cells of `indexes` as hex text: each row's bytes parted by blanks, rows by
    // line ends, in address order; the characters column is left out.
    QString hexText(const QModelIndexList& indexes) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString byteText(std::uint32_t address) const;
    QString characters(int row) const;

    std::vector<std::uint8_t> m_bytes = std::vector<std::uint8_t>(Firmware::kSpace, 0);
    std::vector<bool> m_present = std::vector<bool>(Firmware::kSpace, false);
    std::uint32_t m_firstRow = 0;  // in rows of 16 bytes
    int m_rows = 0;
    std::set<std::uint16_t> m_differing;
    std::vector<std::uint8_t> m_otherSide = std::vector<std::uint8_t>(Firmware::kSpace, 0);
    bool m_chipSide = false;  // the other side of a difference is the file's
};

}  // namespace tolvik
