#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/firmware.h"
#include "hexfile/hex_record.h"
#include "hexfile/record_source.h"

namespace tolvik {

// The records that program and verify send for a firmware, whatever file it came from,
// so that the line carries what the window would send.
//
// Program and verify send a record's address and data as the texts of an Intel HEX
// record (HexRecord::AddressText and PairTexts), one frame per record. So:
// - For an Intel HEX file these are exactly the file's own records, in the file's order
//   and with the file's texts (lower-case digits and odd address fields included), up to
//   a format error: the records the window reads from the file when it programs it.
// - For every other format they are the records srec_cat writes for the same data as
//   Intel HEX with 16-byte lines (srec_cat IN -o OUT.hex -intel -output-block-size=16),
//   so the line carries what it carried when such a file was converted by hand and then
//   programmed: each run of consecutive addresses, lowest first, cut into records of 16
//   bytes from the run's start, the last one shorter. srec_cat also ends a record at
//   every multiple of 0x700 (its memory comes in blocks of that size), so a run that
//   crosses one starts again from there; upper-case digits, four for the address.
//
// With `recordSize` (1 to kMaxRecordSize) every format alike is sent as each run of
// consecutive addresses, lowest first, cut into records of that many bytes from the run's
// start, the last one shorter: fewer, longer records spend less of the line on the frame,
// the ten XON, the XOFF and the ACK that each record costs (23 characters, against four
// for each data byte).
std::vector<HexRecord> RecordsToSend(const Firmware& firmware, std::optional<int> recordSize = std::nullopt);

// The longest record the window sends: an Intel HEX line of 255 characters, its reader's
// limit, holds 122 data bytes.
inline constexpr int kMaxRecordSize = 122;

// The same as the source program and verify send: an Intel HEX file's records with their
// lines, another format's records without (line 0: their data has no lines to name). Cut
// to `recordSize`, an Intel HEX file's records name the line of their first byte.
std::shared_ptr<const RecordSource> SourceOf(const Firmware& firmware, std::optional<int> recordSize = std::nullopt);

// `firmware` with `bytes` written from `address` over whatever it held there. An Intel
// HEX file keeps its own records: those that hold such an address carry the new byte (in
// upper-case digits), and the addresses that none holds follow the file's records as
// records of their own, without a line.
Firmware WithBytes(const Firmware& firmware, std::uint32_t address, const std::vector<std::uint8_t>& bytes);

}  // namespace tolvik
