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

// The fuse box's text for a reply; any reply outside the table (none at all, a partial
// one) leaves the box as it was.
std::optional<std::string> FuseStatusText(std::span<const FuseText> texts, const std::string& reply) {
    for (const FuseText& row : texts)
        if (row.reply == reply) return std::string(row.text);
    return std::nullopt;
}

// The pump after a reply's pause, and then more until the collector has its packet or
// the bound has passed, sleeping in the event loop meanwhile.
void AwaitReply(OperationContext& context) {
    context.clock.pumpEvents();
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
    context.clock.pumpEvents();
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
    context.clock.pumpEvents();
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

// What the search has found so far, and what the window is to show.
struct Search {
    const ChipEntry* selected = nullptr;  // the chip list's entry, as the matches leave it
    ChipSettings settings;
};

// True when the reply names a chip, which is then selected. The search began with the
// second fuse under its usual name; a chip that names it otherwise renames it.
bool MatchSignature(OperationContext& context, Search& search, const std::string& reply) {
    const ChipEntry* chip = context.chips.chipOfSignature(reply);
    if (!chip)
        return false;
    search.selected = chip;
    search.settings.chip = chip;
    const std::string_view secondFuse = context.chips.secondFuseName(chip);
    if (secondFuse != kDefaultSecondFuseName)
        search.settings.secondFuseName = std::string(secondFuse);
    return true;
}

// The fuse status reads return whether their reply came; their frames carry the family's
// own digit. LastPacket alone cannot tell: it still holds whatever came before when the
// reply is lost. Lock level 3 (AT89S) and fuse programming (AT90S) are offered from here
// on, as the family's settings after the read offer them too.
bool ReadAt89sFuseStatus(OperationContext& context, Search& search) {
    Link& link = context.link;
    link.FlushInput();
    link.FlushOutput();
    SendWhole(link, CommandFrame(kCodeFuseStatus, "0000", context.chips.digitOfFamily(Family::AT89S).value()));
    context.clock.pause(kFuseStatusPauseMs);
    link.FlushInput();
    link.packets().startPacket(1);
    const std::uint64_t armedAt = context.state.PacketsDelivered;
    link.SendText(One(XON));
    context.clock.pause(kFuseStatusPauseMs);
    AwaitReply(context);
    if (context.state.PacketsDelivered == armedAt)
        return false;
    if (const auto text =
            FuseStatusText(context.chips.fuseStatusTexts(search.selected, Family::AT89S), context.state.LastPacket))
        search.settings.fuseStatus = *text;
    return true;
}

// The ETX goes only once the collector is ready, together with the XON that asks for the
// two characters.
bool ReadAt90sFuseStatus(OperationContext& context, Search& search) {
    Link& link = context.link;
    link.FlushInput();
    context.state.LastPacket.clear();
    SendEtxLater(link, CommandFrame(kCodeFuseStatus, "0000", context.chips.digitOfFamily(Family::AT90S).value()));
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
    if (const auto text =
            FuseStatusText(context.chips.fuseStatusTexts(search.selected, Family::AT90S), context.state.LastPacket))
        search.settings.fuseStatus = *text;
    return true;
}

// The settings the search makes for the family it found. They differ from those of a chip
// chosen by hand: the End Buffer list is never touched, and a family without an algorithm
// of its own (none yet, or the generic one) leaves the controls as they are.
void ApplyFamilySettings(OperationContext& context, Search& search, Family family) {
    const auto algorithm = context.chips.algorithmOfFamily(family);
    const auto controls = context.chips.controlsOfFamily(family);
    if (!algorithm || !controls)
        return;
    search.settings.controls = *controls;
    search.settings.algorithm = *algorithm;
}

}  // namespace

OperationResult RunCpuSearch(OperationContext& context, const OperationRequest& request) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return guard.refusal();
    ProgrammerState& state = context.state;

    Search search;
    search.selected = request.chip;
    search.settings.secondFuseName = std::string(kDefaultSecondFuseName);
    state.LastPacket.clear();
    if (request.port.empty()) {
        context.observer.showMessage("Select ComPort");
        OperationResult refused = Refused("Select ComPort");
        refused.settings = search.settings;
        return refused;
    }
    context.link.FlushInput();
    // Every digit is tried, whatever algorithm is selected: the last chip recognised wins.
    bool found = false;
    bool answered = false;
    for (char digit = '1'; digit <= '4'; ++digit) {
        const std::string reply = ReadSignature(context, digit);
        answered = answered || !reply.empty();
        found = MatchSignature(context, search, reply) || found;
    }

    if (const auto family = context.chips.familyOfDetectedChip(search.selected))
        state.DeviceFamily = *family;
    bool fuseStatusCame = true;
    if (state.DeviceFamily == Family::AT89S)
        fuseStatusCame = ReadAt89sFuseStatus(context, search);
    else if (state.DeviceFamily == Family::AT90S)
        fuseStatusCame = ReadAt90sFuseStatus(context, search);
    // The box must not go on showing the fuses of the chip found before, which may have
    // been another one: a chip found without its fuse status shows none.
    if (found && !fuseStatusCame)
        search.settings.fuseStatus = std::string();
    ApplyFamilySettings(context, search, state.DeviceFamily);
    OperationResult result;
    result.settings = search.settings;
    if (!found) {
        result.ending = Ending::Failed;
        result.reason = "no chip found";
        // Silence on every digit is no programmer at all, not a chip it does not know.
        if (!answered) result.detail = "no programmer answers";
        return result;
    }
    result.ending = Ending::Passed;
    result.chip = search.selected;
    context.observer.chipFound(*search.selected, search.settings.fuseStatus.value_or(std::string()));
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

std::string ReadSignatureOf(OperationContext& context, Algorithm algorithm) {
    context.link.FlushInput();
    context.state.LastPacket.clear();
    return ReadSignature(context, AlgorithmDigit(algorithm));
}

}  // namespace tolvik
