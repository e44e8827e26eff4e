#pragma once

#include <functional>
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
// Or over a serial server on the network, when the port's name is a URL: tcp://HOST:PORT
// (raw bytes, the server's line set by the server) or rfc2217://HOST:PORT (the line set at
// the open through RFC 2217); see network_port.h. Everything below holds for both.
//
// One device, one program: the port is opened and locked as the device its name stands
// for, so a second program (root or not) that comes to the same device by another name,
// a /dev/serial/by-id link say, is refused. A network port is locked on this machine by
// the server's address and port.
//
// It composes the port (serial_port.h), the sequence match behind WaitForText
// (sequence_matcher.h) and the packet collector (packet_receiver.h); the received
// characters wait between them in one input.
//
// Errors: an operation on a closed port throws PlatformError("Port not open"). When the
// device goes away (an unplugged adapter, a hung-up pty) the port is closed at once and
// the running wait, or else the next operation, throws PlatformError once with
// "the programmer's port NAME was lost (hung up)" ("(connection reset)", or whatever the
// system says, for a network port); after that the port is simply not open.
class SerialLink : public Link {
public:
    using NoteHandler = std::function<void(const std::string& note)>;

    explicit SerialLink(Clock& clock);
    ~SerialLink() override;

    // The device that stands for COM1 (1) or COM2 (2): $TOLVIK_COM1 / $TOLVIK_COM2 when
    // set (a device or a network port's URL), else /dev/ttyS0 and /dev/ttyS1 on Linux and
    // COM1 / COM2 on Windows.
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
    // ("No port chosen" before the first choice). A network port names its URL and why: a
    // host not known, a refused connection, a server that does not set the line.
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

    // Where what the user should know of a port that works goes (a network server that
    // did not confirm the modem lines, say); without a handler, to standard error.
    void setNoteHandler(NoteHandler handler);

private:
    // Closes, takes the new choice and opens again when the port was open.
    void choose(int comNumber, const std::string& device);

    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvik
