#include "operations/cpu_search.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/chip_table.h"
#include "link/protocol.h"
#include "operations/chip_choice.h"
#include "operations/exchange_guard.h"

namespace tolvik {

namespace {

// How long after its pause a reply may still come in. A USB serial adapter holds received
// data back for up to 16 ms, and a busy machine adds to that; the programmer itself has
// answered long before the pause ends.
constexpr int kReplyBoundMs = 100;

std::string One(char c) { return std::string(1, c); }

// Any reply outside the table (none at all, a partial one) leaves the box as it was.
void ShowFuseStatus(OperationsWindow& window, std::span<const FuseText> texts, const std::string& reply) {
    for (const FuseText& row : texts) {
        if (row.reply == reply) {
            window.showFuseStatus(std::string(row.text));
            return;
        }
    }
}

// The pump after a reply's pause, and then more until the collector has its packet or
// the bound has passed, sleeping in the event loop meanwhile.
void AwaitReply(OperationContext& context) {
    context.window.pumpEvents();
    PacketCollector& collector = context.link.packets();
    if (!collector.enabled())
        return;
    const std::int64_t deadline = context.clock.milliseconds() + kReplyBoundMs;
    while (collector.enabled()) {
        const std::int64_t left = deadline - context.clock.milliseconds();
        if (left <= 0 || !context.clock.runEvents(static_cast<int>(left)))
            break;
    }
    // A packet completed during the last pass is handed over here.
    context.window.pumpEvents();
}

// The signature under one algorithm digit. The first XON only wakes the programmer and is
// flushed away with whatever came before; each of the next four brings one character.
std::string ReadSignature(OperationContext& context, char digit) {
    Link& link = context.link;
    Clock& clock = context.clock;
    SendWhole(link, CommandFrame(kCodeSignature, "0000", digit));
    clock.pause(kSignaturePauseMs);
    link.SendText(One(XON));
    clock.pause(kSignaturePauseMs);
    link.FlushInput();
    link.packets().startPacket(4);
    context.window.pumpEvents();
    link.SendText(std::string(4, XON));
    clock.pause(kSignaturePauseMs);
    link.YieldToPort();
    AwaitReply(context);
    std::string reply = context.state.LastPacket;
    link.SendText(One(XOFF));
    clock.pause(kSignaturePauseMs);
    link.FlushInput();
    return reply;
}

// True when the reply names a chip, which is then selected. The search began with the
// second fuse under its usual name; a chip that names it otherwise renames it.
bool MatchSignature(OperationContext& context, const std::string& reply) {
    const std::optional<int> chip = context.chips.chipOfSignature(reply);
    if (!chip)
        return false;
    context.window.selectChip(*chip);
    const std::string_view secondFuse = context.chips.secondFuseName(*chip);
    if (secondFuse != kDefaultSecondFuseName)
        context.window.nameSecondFuse(std::string(secondFuse));
    return true;
}

// The fuse status reads return whether their reply came; their frames carry the family's
// own digit. LastPacket alone cannot tell:
// it still holds whatever came before when the reply is lost.
bool ReadAt89sFuseStatus(OperationContext& context) {
    Link& link = context.link;
    link.FlushInput();
    link.FlushOutput();
    context.window.setOffered(OperationId::Lock3, true);
    SendWhole(link, CommandFrame(kCodeFuseStatus, "0000", context.chips.digitOfFamily(kFamilyAT89S).value()));
    context.clock.pause(kFuseStatusPauseMs);
    link.FlushInput();
    link.packets().startPacket(1);
    const std::uint64_t armedAt = context.state.PacketsDelivered;
    link.SendText(One(XON));
    context.clock.pause(kFuseStatusPauseMs);
    AwaitReply(context);
    if (context.state.PacketsDelivered == armedAt)
        return false;
    ShowFuseStatus(context.window, context.chips.fuseStatusTexts(context.window.chosenChip(), kFamilyAT89S),
                   context.state.LastPacket);
    return true;
}

// The ETX goes only once the collector is ready, together with the XON that asks for the
// two characters.
bool ReadAt90sFuseStatus(OperationContext& context) {
    Link& link = context.link;
    context.window.setOffered(OperationId::FuseProgramming, true);
    link.FlushInput();
    context.state.LastPacket.clear();
    SendEtxLater(link, CommandFrame(kCodeFuseStatus, "0000", context.chips.digitOfFamily(kFamilyAT90S).value()));
    context.clock.pause(kFuseStatusPauseMs);
    link.FlushInput();
    link.packets().startPacket(2);
    const std::uint64_t armedAt = context.state.PacketsDelivered;
    link.SendText(One(ETX));
    link.SendText(One(XON));
    context.clock.pause(kFuseStatusPauseMs);
    AwaitReply(context);
    if (context.state.PacketsDelivered == armedAt)
        return false;
    // The texts name the second fuse of the chip found (RCEN or FSTRT).
    ShowFuseStatus(context.window, context.chips.fuseStatusTexts(context.window.chosenChip(), kFamilyAT90S),
                   context.state.LastPacket);
    return true;
}

// The settings the search makes for the family it found. They differ from those of a chip
// chosen by hand: the End Buffer list is never touched, and a family without an algorithm
// of its own (none yet, or the generic one) leaves the controls as they are.
void ApplyFamilySettings(OperationContext& context, std::uint8_t family) {
    OperationsWindow& window = context.window;
    const auto algo = context.chips.algorithmOfFamily(family);
    const auto controls = context.chips.controlsOfFamily(family);
    if (!algo || !controls)
        return;
    window.showFamilyControls(*controls);
    window.selectAlgorithm(*algo);
}

}  // namespace

OperationResult RunCpuSearch(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return Refused();
    OperationsWindow& window = context.window;
    ProgrammerState& state = context.state;

    window.nameSecondFuse(std::string(kDefaultSecondFuseName));
    state.LastPacket.clear();
    if (window.chosenPort().empty()) {
        window.showMessage("Select ComPort");
        return Refused("Select ComPort");
    }
    context.link.FlushInput();
    // Every digit is tried, whatever algorithm is selected: the last chip recognised wins.
    bool found = false;
    for (char digit = '1'; digit <= '4'; ++digit)
        found = MatchSignature(context, ReadSignature(context, digit)) || found;

    if (const auto family = context.chips.familyOfDetectedChip(window.chosenChip()))
        state.DeviceFamily = *family;
    bool fuseStatusCame = true;
    if (state.DeviceFamily == kFamilyAT89S)
        fuseStatusCame = ReadAt89sFuseStatus(context);
    else if (state.DeviceFamily == kFamilyAT90S)
        fuseStatusCame = ReadAt90sFuseStatus(context);
    // The box must not go on showing the fuses of the chip found before, which may have
    // been another one: a chip found without its fuse status shows none.
    if (found && !fuseStatusCame)
        window.showFuseStatus("");
    ApplyFamilySettings(context, state.DeviceFamily);
    if (!found)
        return Failed({}, "no chip found");
    OperationResult result;
    result.ending = Ending::Passed;
    result.chip = window.chosenChip();
    return result;
}

std::array<std::string, 4> ReadSignatures(OperationContext& context) {
    std::array<std::string, 4> replies;
    context.link.FlushInput();
    for (char digit = '1'; digit <= '4'; ++digit) {
        // Each digit's own reply: without this, a digit that gets none would read the one before.
        context.state.LastPacket.clear();
        replies[std::size_t(digit - '1')] = ReadSignature(context, digit);
    }
    return replies;
}

}  // namespace tolvik
