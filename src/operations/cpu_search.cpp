#include "operations/cpu_search.h"

#include <cstdint>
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

// The settings the search makes for the family it found. They differ from those of a chip
// chosen by hand: the End Buffer list is never touched, and the generic family has none.
struct FamilySettings {
    std::uint8_t family;
    bool spi;         // fuse programming and its SPI choice
    bool secondFuse;  // the choice for the second fuse
    bool lock3;       // lock level 3
};

constexpr FamilySettings kFamilySettings[] = {
    {kFamilyAT89CX051, false, false, false},
    {kFamilyAT89C5X, false, false, true},
    {kFamilyAT89S, true, false, true},
    {kFamilyAT90S, true, true, false},
};

struct FuseText {
    std::string_view reply;
    std::string_view text;
};

constexpr FuseText kAt89sFuseTexts[] = {
    {"0", "SPI=Enabled "},
    {"1", "SPI=Disabled "},
};

constexpr FuseText kAt90sFstrtTexts[] = {
    {"00", "SPI=Dis:Fstrt=Dis "},
    {"01", "SPI=Dis:Fstrt=Ena "},
    {"20", "SPI=Ena:Fstrt=Dis "},
    {"21", "SPI=Ena:Fstrt=Ena "},
};

constexpr FuseText kAt90sRcenTexts[] = {
    {"00", "SPI=Dis:Rcen=Dis "},
    {"01", "SPI=Dis:Rcen=Ena "},
    {"20", "SPI=Ena:Rcen=Dis "},
    {"21", "SPI=Ena:Rcen=Ena "},
};

constexpr int kAt90s1200 = 10;  // its second fuse is RCEN

std::string One(char c) { return std::string(1, c); }

// Any reply outside the table (none at all, a partial one) leaves the box as it was.
template <std::size_t N>
void ShowFuseStatus(OperationsWindow& window, const FuseText (&texts)[N], const std::string& reply) {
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

// True when the reply names a chip, which is then selected.
bool MatchSignature(OperationsWindow& window, const std::string& reply) {
    const std::optional<int> chip = ChipOfSignature(reply);
    if (!chip)
        return false;
    window.selectChip(*chip);
    if (*chip == kAt90s1200)
        window.nameSecondFuse("RCEN");
    return true;
}

// The fuse status reads return whether their reply came. LastPacket alone cannot tell:
// it still holds whatever came before when the reply is lost.
bool ReadAt89sFuseStatus(OperationContext& context) {
    Link& link = context.link;
    link.FlushInput();
    link.FlushOutput();
    context.window.setOffered(OperationId::Lock3, true);
    SendWhole(link, CommandFrame(kCodeFuseStatus, "0000", '3'));
    context.clock.pause(kFuseStatusPauseMs);
    link.FlushInput();
    link.packets().startPacket(1);
    const std::uint64_t armedAt = context.state.PacketsDelivered;
    link.SendText(One(XON));
    context.clock.pause(kFuseStatusPauseMs);
    AwaitReply(context);
    if (context.state.PacketsDelivered == armedAt)
        return false;
    ShowFuseStatus(context.window, kAt89sFuseTexts, context.state.LastPacket);
    return true;
}

// The ETX goes only once the collector is ready, together with the XON that asks for the
// two characters.
bool ReadAt90sFuseStatus(OperationContext& context) {
    Link& link = context.link;
    context.window.setOffered(OperationId::FuseProgramming, true);
    link.FlushInput();
    context.state.LastPacket.clear();
    SendEtxLater(link, CommandFrame(kCodeFuseStatus, "0000", '4'));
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
    const bool rcen = context.window.chosenChip() == kAt90s1200;
    if (rcen)
        ShowFuseStatus(context.window, kAt90sRcenTexts, context.state.LastPacket);
    else
        ShowFuseStatus(context.window, kAt90sFstrtTexts, context.state.LastPacket);
    return true;
}

void ApplyFamilySettings(OperationsWindow& window, std::uint8_t family) {
    for (const FamilySettings& row : kFamilySettings) {
        if (row.family != family)
            continue;
        window.showFamilyControls(FamilyControls{row.lock3, row.spi, row.secondFuse, false});
        if (const auto algo = AlgorithmOfFamily(family))
            window.selectAlgorithm(*algo);
        return;
    }
    // No family yet, or the generic one: the controls stay as they are.
}

}  // namespace

OperationResult RunCpuSearch(OperationContext& context) {
    ExchangeGuard guard(context);
    if (guard.refused())
        return Refused();
    OperationsWindow& window = context.window;
    ProgrammerState& state = context.state;

    window.nameSecondFuse("FSTRT");
    state.LastPacket.clear();
    if (window.chosenPort().empty()) {
        window.showMessage("Select ComPort");
        return Refused("Select ComPort");
    }
    context.link.FlushInput();
    // Every digit is tried, whatever algorithm is selected: the last chip recognised wins.
    bool found = false;
    for (char digit = '1'; digit <= '4'; ++digit)
        found = MatchSignature(window, ReadSignature(context, digit)) || found;

    if (const auto family = FamilyOfDetectedChip(window.chosenChip()))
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
    ApplyFamilySettings(window, state.DeviceFamily);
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
