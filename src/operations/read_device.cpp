#include "operations/read_device.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "device/chip_table.h"
#include "device/hex_digits.h"
#include "link/protocol.h"
#include "operations/exchange_guard.h"
#include "operations/progress.h"
#include "operations/save_image.h"

namespace tolvik {

namespace {

// How long the wait for a byte sleeps between looks at Cancel, when nothing arrives to
// wake it sooner.
constexpr int kCancelSliceMs = 20;

enum class ByteWait { Delivered, Cancelled, GaveUp };

// Pumps and yields while the collector is still collecting, sleeping in the event loop
// until a character comes or the slice is over. The collector disables itself both when
// it delivers and when its own timeout runs out; only the count of deliveries since it
// was armed (`armedAt`) tells the two apart. Counting from the arming, not from here: a
// packet may already have come in a pump between the two.
ByteWait AwaitByte(OperationContext& context, std::uint64_t armedAt) {
    PacketCollector& collector = context.link.packets();
    ProgrammerState& state = context.state;
    for (;;) {
        context.clock.pumpEvents();
        context.link.YieldToPort();
        context.clock.pumpEvents();
        if (state.CancelRequested)
            return ByteWait::Cancelled;
        if (!collector.enabled())
            return state.PacketsDelivered != armedAt ? ByteWait::Delivered : ByteWait::GaveUp;
        if (!context.clock.runEvents(kCancelSliceMs))
            return ByteWait::GaveUp;  // the program is quitting
    }
}

}  // namespace

OperationResult RunRead(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    OperationObserver& observer = context.observer;
    Link& link = context.link;
    Clock& clock = context.clock;
    ProgrammerState& state = context.state;
    PacketCollector& collector = link.packets();

    if (request.port.empty() || state.DeviceFamily == Family::None || !request.algorithm)
        return Refused();
    const char digit = AlgorithmDigit(*request.algorithm);

    link.FlushInput();
    state.CancelRequested = false;
    SendEtxLater(link, CommandFrame(kCodeRead, "0000", digit));
    clock.pause(kReadPauseMs);
    // What the programmer said before the collector is armed is not a byte of the chip.
    // An earlier read that was cancelled while a byte was half way in may have left the
    // collector collecting, with that half byte and its old timeout; enabling it again
    // would keep them, and every byte of this read would be made of two halves.
    link.FlushInput();
    collector.startPacket(2);
    std::uint64_t armedAt = state.PacketsDelivered;
    link.YieldToPort();
    link.SendText(std::string{ETX, XON});
    clock.pumpEvents();
    clock.pause(kReadPauseMs);
    state.EndAddress = context.chips.readEndAddress(request.chip);
    observer.progressBegin("Reading", state.EndAddress);

    // A programmer that fell silent, or a program that is quitting, ends the read as a
    // cancel does: storing the last packet again and going on would save a corrupted
    // image as if it were the chip's. So does a byte that is not two hexadecimal digits
    // (a disturbed line): counting its characters as 0 would save a byte never read.
    bool gaveUp = false;
    std::string stopped;  // what made it give up, and where
    OperationResult result;
    result.endAddress = state.EndAddress;
    for (std::int32_t i = 0;; ++i) {
        const ByteWait wait = AwaitByte(context, armedAt);
        if (wait == ByteWait::GaveUp) {
            gaveUp = true;
            stopped = i == 0 ? "the programmer did not answer: no byte was read"
                             : "the programmer stopped answering at " + HexText(static_cast<unsigned>(i), 4) +
                                   "H, after " + std::to_string(i) + " of " + std::to_string(state.EndAddress + 1) +
                                   " bytes";
            break;
        }
        // A cancel during the wait still takes the last packet and asks for the next
        // byte once more, as the programmer expects, before the stream is stopped.
        const std::string packet = state.LastPacket;
        const std::optional<std::uint8_t> value = HexByte(packet);
        if (wait == ByteWait::Delivered && !value) {
            gaveUp = true;
            stopped = "the programmer's reply for " + HexText(static_cast<unsigned>(i), 4) +
                      "H was not two hexadecimal digits (a disturbed line)";
            break;
        }
        collector.setEnabled(false);
        clock.pumpEvents();
        collector.setEnabled(true);
        armedAt = state.PacketsDelivered;
        link.SendText(std::string(2, XON));
        if (value) {
            state.CodeImage[static_cast<std::uint16_t>(i)] = *value;
            ++result.byteCount;
        }
        observer.progressStep(i);
        if (state.CancelRequested || i >= state.EndAddress)
            break;
    }

    link.SendText(std::string(2, XOFF));
    if (state.CancelRequested || gaveUp || clock.quitting()) {
        // Judged before the dialog goes: closing it sets CancelRequested.
        result.ending = gaveUp && !state.CancelRequested && !clock.quitting() ? Ending::Failed : Ending::Cancelled;
        result.reason = "Error";
        if (result.ending == Ending::Failed) result.detail = stopped;
        WriteLine(observer, result, "Error");
        EndProgress(context);
        return result;
    }
    result.image.reserve(result.byteCount);
    for (std::uint32_t address = 0; address < result.byteCount; ++address)
        result.image.push_back(state.CodeImage[static_cast<std::uint16_t>(address)]);
    // The save runs inside this exchange; a file error it throws ends the read here,
    // without ENQ and with the dialog still shown.
    guard.grantNextStep();
    OperationResult save = RunSave(context, request);
    link.SendText(std::string(1, ENQ));
    EndProgress(context);
    result.ending = save.ending;
    result.reason = save.reason;
    result.savedTo = save.savedTo;
    result.steps.push_back(std::move(save));
    return result;
}

}  // namespace tolvik
