#pragma once

#include <string>

#include "device/chip_table.h"
#include "device/messages.h"
#include "operations/operation_id.h"

namespace tolvik {

// What an operation tells its front end while it runs, in the domain's words. Everything
// is called on the front end's thread, inside the operation; the message boxes and the
// question (Messages) are modal and return when the user has answered.
class OperationObserver : public Messages {
public:
    // The status log. An operation replaces the whole log with its heading, then appends
    // its result lines. Nothing reads it back: how it ended is its OperationResult.
    virtual void statusHeading(const std::string& heading) = 0;
    virtual void statusLine(const std::string& line) = 0;

    // The progress dialog, with its Cancel (which sets CancelRequested): begun with its
    // caption and maximum, stepped, ended. A read counts addresses from 0, a transfer
    // bytes.
    virtual void progressBegin(const std::string& caption, int maximum) = 0;
    virtual void progressStep(int progress) = 0;
    virtual void progressEnd() = 0;

    // The CPU search has recognised the chip in the socket; `fuseStatus` is what its fuse
    // status reply shows, empty when it has none or none came.
    virtual void chipFound(const ChipEntry& chip, const std::string& fuseStatus) = 0;

    // An operation takes its own control away while it runs, and gives it back when it ends
    // in any way.
    virtual void running(OperationId operation, bool running) = 0;
};

}  // namespace tolvik
