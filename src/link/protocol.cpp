/*
 * Builds the programmer's command frames as strings and sends them through Link::SendText, whole
 * or in pieces; nothing here waits for a reply.
 */
#include "link/protocol.h"

#include <cassert>

#include "link/clock.h"
#include "link/link.h"

namespace tolvik {

std::string CommandFrame(std::string_view code, std::string_view parameter, char digit) {
    assert(code.size() == 2);
    std::string frame;
    frame.reserve(kFrameLength);
    frame += CAN;
    frame += STX;
    frame += code;
    frame += parameter;
    frame += '0';
    frame += digit;
    frame += ETX;
    return frame;
}

std::string HexParameter(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    // Fills from the right, one hex digit per four bits; four rounds drop anything above bit 15,
    // so 0x12345 gives "2345".
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

void SendWhole(Link& link, std::string_view frame) { link.SendText(frame); }

void SendCanFirst(Link& link, Clock& clock, std::string_view frame, int pauseMs) {
    link.SendText(frame.substr(0, 1));
    if (pauseMs > 0)
        clock.pause(pauseMs);
    // substr(1) throws on an empty frame, so callers must pass at least CAN.
    link.SendText(frame.substr(1));
}

void SendEtxLater(Link& link, std::string_view frame) {
    link.SendText(frame.substr(0, frame.size() - 1));
}

}  // namespace tolvik
