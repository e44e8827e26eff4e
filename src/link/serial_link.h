#pragma once

#include <memory>
#include <string>

#include "device/platform_error.h"
#include "link/clock.h"
#include "link/link.h"

namespace tolvik {

// The open step of the port choice failed: the device does not exist, is in use, or
// cannot be set up.
class PortOpenError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The link over a real serial device (QSerialPort), at the programmer's fixed line
// settings: 19200 baud, 8N1, DTR and RTS on (where the device has modem lines; a pty has
// none and still opens), no flow control, and low latency asked of the USB driver.
//
// One device, one program: the port is opened and locked as the device its name stands
// for, so a second program (root or not) that comes to the same device by another name,
// a /dev/serial/by-id link say, is refused.
//
// It composes the port (serial_port.h), the sequence match behind WaitForText
// (sequence_matcher.h) and the packet collector (packet_receiver.h); the received
// characters wait between them in one input.
//
// Errors: an operation on a closed port throws PlatformError("Port not open"). When the
// device goes away (an unplugged adapter, a hung-up pty) the port is closed at once and
// the running wait, or else the next operation, throws PlatformError once with
// "the programmer's port NAME was lost (hung up)"; after that the port is simply not open.
class SerialLink : public Link {
public:
    explicit SerialLink(Clock& clock);
    ~SerialLink() override;

    // The device that stands for COM1 (1) or COM2 (2): $TOLVIK_COM1 / $TOLVIK_COM2 when
    // set, else /dev/ttyS0 and /dev/ttyS1 on Linux and COM1 / COM2 on Windows.
    static std::string DeviceForCom(int comNumber);

    // Which device COM1 (1) or COM2 (2) stands for on this link alone, ahead of
    // DeviceForCom and so of the environment: a test points the window's COM1 at its own
    // pseudo-terminal this way. An empty path drops the link's own device for that number.
    // Like the environment it is looked up when the port opens; an open port stays open
    // where it is.
    void setComDevice(int comNumber, const std::string& path);

    // 0 until the first choice, and after a device was set by its path. Setting the number
    // it already has does nothing; setting a new one while the port is open closes it and
    // opens it again on the new number (and throws PlatformError with the serial layer's
    // text if that fails, leaving it closed). The number's device is looked up at every open.
    int comNumber() const;
    void setComNumber(int comNumber);

    // Points the link at the device `path` instead of a numbered port, with the same rules
    // as setComNumber: the same path does nothing, another one reopens an open port. An
    // empty path chooses no port.
    void setDevice(const std::string& path);

    // Opens the port on its number or device; does nothing when it is open. Throws PortOpenError
    // with a text that says why: "NAME does not exist" (before anything is locked), "NAME
    // is not a serial port", a permission with the group to join, "NAME is held by another
    // program" with that program where it can be found, else the serial layer's own text
    // ("No port chosen" before the first choice).
    void open();
    void close();
    bool isOpen() const;

    void SendText(std::string_view text) override;
    bool WaitForText(std::string_view sequence, int timeoutTicks) override;
    void FlushInput() override;
    void FlushOutput() override;
    void YieldToPort() override;
    PacketCollector& packets() override;
    void setPacketHandler(PacketHandler handler) override;

private:
    // Closes, takes the new choice and opens again when the port was open.
    void choose(int comNumber, const std::string& device);

    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvik
