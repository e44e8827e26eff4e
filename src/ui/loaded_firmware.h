#pragma once

#include <memory>
#include <string>

#include "hexfile/record_source.h"

namespace tolvik {

// The loaded file as a click of Program, Verify or Auto sends it: read afresh from its
// path, once for the click, under the window's own lenient rules for Intel HEX. A file
// that cannot be opened is a source that says so ("File Not Found " when a transfer
// starts); one that cannot be read, or is larger than any firmware, throws PlatformError
// for the window's error box.
std::shared_ptr<const RecordSource> ReadLoadedFirmware(const std::string& path);

}  // namespace tolvik
