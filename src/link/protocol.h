#pragma once

#include <string>
#include <string_view>

namespace tolvik {

class Clock;
class Link;

// The programmer's control characters. They are plain data on the line: the port does
// no software flow control with XON and XOFF.
inline constexpr char STX = 0x02;   // opens the command code
inline constexpr char ETX = 0x03;   // ends every frame
inline constexpr char ENQ = 0x05;   // sent once after an operation has succeeded
inline constexpr char ACK = 0x06;   // the programmer has carried out the command
inline constexpr char XON = 0x11;   // programmer: ready / taken; us: next reply, please
inline constexpr char XOFF = 0x13;  // end of a record's data or of a stream
inline constexpr char NAK = 0x15;   // the command failed (only the erase looks for it)
inline constexpr char CAN = 0x18;   // begins every frame

// Command codes, all that the programmer is ever sent.
inline constexpr std::string_view kCodeProgramRecord = "01";
inline constexpr std::string_view kCodeLockBits = "03";
inline constexpr std::string_view kCodeFuse = "04";
inline constexpr std::string_view kCodeErase = "05";
inline constexpr std::string_view kCodeRead = "06";
inline constexpr std::string_view kCodeFuseStatus = "09";
inline constexpr std::string_view kCodeBlankCheck = "0A";
inline constexpr std::string_view kCodeSignature = "0B";
inline constexpr std::string_view kCodeVerifyRecord = "0C";

// Reply timeouts, in ticks of 55 ms.
inline constexpr int kRecordStartTimeoutTicks = 50;  // ten XON before a record's data
inline constexpr int kDataByteTimeoutTicks = 50;     // two XON after each data byte
inline constexpr int kRecordEndTimeoutTicks = 50;    // ACK after a record's XOFF
inline constexpr int kEraseTimeoutTicks = 10;        // NAK; silence means erased
inline constexpr int kBlankCheckTimeoutTicks = 200;  // ACK when blank
inline constexpr int kLockTimeoutTicks = 100;        // ACK, lock levels 1 and 2
inline constexpr int kLock3TimeoutTicks = 500;       // ACK, lock level 3
inline constexpr int kFuseTimeoutTicks = 50;         // ACK, each fuse

// Fixed pauses, in ms. The programmer needs them to get ready; they pump no events.
inline constexpr int kLockPauseMs = 100;             // lock levels 1 and 2, after CAN
inline constexpr int kLock3PauseMs = 200;            // lock level 3, after CAN
inline constexpr int kFuseAt89sPauseMs = 20;         // AT89S fuse, after CAN
inline constexpr int kFuseAt90sSpiPauseMs = 50;      // AT90S SPI fuse, after CAN
inline constexpr int kFuseAt90sSecondPauseMs = 20;   // AT90S FSTRT/RCEN fuse, after CAN
inline constexpr int kReadPauseMs = 10;              // read, after each piece sent
inline constexpr int kSignaturePauseMs = 10;         // signature, after each piece sent
inline constexpr int kFuseStatusPauseMs = 10;        // fuse status, after each piece sent

// The 11-character command frame: CAN STX, the two-character code, the four-character
// parameter, "0", the algorithm digit, ETX. The code and parameter are taken as they
// stand (a record's address keeps the case of its HEX file). The code is always one of
// the two-character codes above; a record's address from a HEX line that ends early has
// fewer than four characters, and its frame is then as much shorter, since the record
// is still transferred with the characters the file holds.
inline constexpr std::size_t kFrameLength = 11;
std::string CommandFrame(std::string_view code, std::string_view parameter, char digit);

// Four upper-case hex digits of the low 16 bits of `value` (the blank check's end address).
std::string HexParameter(unsigned value);

// The three ways a frame goes out; each piece is one SendText, and the pieces are the
// frame's own characters in order.
// Whole: the 11 characters at once.
void SendWhole(Link& link, std::string_view frame);
// CAN first: CAN alone, the pause (pumping nothing), then the other ten characters.
void SendCanFirst(Link& link, Clock& clock, std::string_view frame, int pauseMs);
// ETX later: the first ten characters now; the caller sends ETX (alone or with XON)
// once it is ready for the reply.
void SendEtxLater(Link& link, std::string_view frame);

}  // namespace tolvik
