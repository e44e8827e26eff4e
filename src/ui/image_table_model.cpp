#include "ui/image_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>

#include <algorithm>
#include <map>

namespace tolvik {

namespace {

QString Hex(std::uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

const QString kGap = QStringLiteral("--");

}  // namespace

ImageTableModel::ImageTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ImageTableModel::setImage(const Firmware& image) {
    beginResetModel();
    std::fill(m_present.begin(), m_present.end(), false);
    for (std::uint32_t a = 0; a < Firmware::kSpace; ++a) {
        m_present[a] = image.has(a);
        m_bytes[a] = image.at(a);
    }
    const std::vector<AddressRange> runs = image.runs();
    if (runs.empty()) {
        m_firstRow = 0;
        m_rows = 0;
    } else {
        m_firstRow = runs.front().start / kBytesPerRow;
        const std::uint32_t last = runs.back().start + runs.back().size - 1;
        m_rows = int(last / kBytesPerRow - m_firstRow + 1);
    }
    m_differing.clear();
    endResetModel();
}

void ImageTableModel::setDifferences(const std::vector<ByteDifference>& differences, bool chipSide) {
    m_differing.clear();
    m_chipSide = chipSide;
    for (const ByteDifference& difference : differences) {
        m_differing.insert(difference.address);
        m_otherSide[difference.address] = chipSide ? difference.file : difference.chip;
    }
    if (m_rows > 0) emit dataChanged(index(0, 0), index(m_rows - 1, kCharactersColumn));
}

std::optional<std::uint16_t> ImageTableModel::addressAt(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= kBytesPerRow) return std::nullopt;
    return static_cast<std::uint16_t>(rowAddress(index.row()) + std::uint32_t(index.column()));
}

QModelIndex ImageTableModel::indexOf(std::uint16_t address) const {
    const std::uint32_t row = address / kBytesPerRow;
    if (row < m_firstRow || row >= m_firstRow + std::uint32_t(m_rows)) return {};
    return index(int(row - m_firstRow), int(address % kBytesPerRow));
}

QString ImageTableModel::byteText(std::uint32_t address) const {
    return m_present[address] ? Hex(m_bytes[address], 2) : kGap;
}

// Printable ASCII as it is, other bytes as ".", a gap as a blank.
QString ImageTableModel::characters(int row) const {
    QString text;
    const std::uint32_t start = rowAddress(row);
    for (std::uint32_t a = start; a < start + kBytesPerRow; ++a) {
        const std::uint8_t byte = m_bytes[a];
        text += !m_present[a]                 ? QLatin1Char(' ')
                : byte >= 0x20 && byte < 0x7F ? QLatin1Char(char(byte))
                                              : QLatin1Char('.');
    }
    return text;
}

QString ImageTableModel::rowText(int row) const {
    QStringList bytes;
    const std::uint32_t start = rowAddress(row);
    for (std::uint32_t a = start; a < start + kBytesPerRow; ++a) bytes << byteText(a);
    return Hex(start, 4) + QStringLiteral("  ") + bytes.join(QLatin1Char(' ')) + QStringLiteral("  |") +
           characters(row) + QLatin1Char('|');
}

QString ImageTableModel::hexText(const QModelIndexList& indexes) const {
    std::map<int, std::map<int, QString>> rows;
    for (const QModelIndex& index : indexes)
        if (const auto address = addressAt(index)) rows[index.row()][index.column()] = byteText(*address);
    QStringList lines;
    for (const auto& [row, cells] : rows) {
        QStringList bytes;
        for (const auto& [column, text] : cells) bytes << text;
        lines << bytes.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

int ImageTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int ImageTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kBytesPerRow + 1; }

QVariant ImageTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.column() == kCharactersColumn) {
        if (role == Qt::DisplayRole) return characters(index.row());
        if (role == Qt::FontRole) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    }
    const std::uint32_t address = *addressAt(index);
    const bool differs = m_differing.count(static_cast<std::uint16_t>(address)) > 0;
    switch (role) {
    case Qt::DisplayRole: return byteText(address);
    case Qt::FontRole: return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        if (differs) return QBrush(Qt::darkRed);
        if (!m_present[address]) return QBrush(Qt::gray);
        return {};
    case Qt::BackgroundRole:
        if (differs) return QBrush(QColor(255, 205, 205));
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        QString text = Hex(address, 4) + QStringLiteral("H: ") +
                       (m_present[address] ? Hex(m_bytes[address], 2) : QStringLiteral("no byte"));
        if (differs)
            text += (m_chipSide ? QStringLiteral(", the file has ") : QStringLiteral(", the chip holds ")) +
                    Hex(m_otherSide[address], 2);
        return text;
    }
    default: return {};
    }
}

QVariant ImageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::FontRole) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical) return Hex(rowAddress(section), 4);
    return section == kCharactersColumn ? QStringLiteral("Characters") : Hex(std::uint32_t(section), 1);
}

}  // namespace tolvik
