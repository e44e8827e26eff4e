#pragma once

#include <QObject>
#include <QSerialPort>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/line_port.h"
#include "link/port_device.h"

namespace tolvik {

// The serial port under the link: the device opened at the programmer's line settings
// and locked to this program, its errors in words a user can act on, and the received
// characters handed on the moment they come (those notified, inside Qt's readyRead).
class SerialPort : public QObject, public LinePort {
public:
    // `onInput` takes every received character; `onLost` runs once the device has gone
    // away and the port is closed.
    SerialPort(Clock& clock, InputHandler onInput, std::function<void()> onLost);
    ~SerialPort() override;

    void open(const std::string& name) override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    void ensureOpen() override;
    void write(std::string_view text) override;
    void clearInput() override { m_port.clear(QSerialPort::Input); }
    void clearOutput() override { m_port.clear(QSerialPort::Output); }

private:
    void onError(QSerialPort::SerialPortError e);
    void startWatching();
    void stopWatching();
    void onDescriptorReady(bool lost);
    bool takeInput();
    bool writeDirect(std::string_view& text);

    Clock& m_clock;
    InputHandler m_onInput;
    std::function<void()> m_onLost;
    QSerialPort m_port;
    std::string m_name;  // the device as the user named it, for the texts
    port::DeviceLock m_lock;
    bool m_opening = false;
    std::optional<std::string> m_pendingError;
    int m_watchedFd = -1;  // the descriptor the clock sleeps on, while the port is open
};

}  // namespace tolvik
