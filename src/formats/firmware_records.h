#pragma once

#include <cstdint>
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
std::vector<HexRecord> RecordsToSend(const Firmware& firmware);

// The same as the source program and verify send: an Intel HEX file's records with their
// lines, another format's records without (line 0: their data has no lines to name).
std::shared_ptr<const RecordSource> SourceOf(const Firmware& firmware);

}  // namespace tolvik
