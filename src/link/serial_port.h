#pragma once

#include <QObject>
#include <QSerialPort>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/port_device.h"

namespace tolvik {

// The serial port under the link: the device opened at the programmer's line settings
// and locked to this program, its errors in words a user can act on, and the received
// characters handed on the moment they come.
class SerialPort : public QObject {
public:
    // How received characters came: from Qt's notifier, inside its readyRead, or read
    // from the descriptor directly while the clock slept on it.
    enum class Arrival { Notified, Direct };
    using InputHandler = std::function<void(std::string_view data, Arrival how)>;

    // `onInput` takes every received character; `onLost` runs once the device has gone
    // away and the port is closed.
    SerialPort(Clock& clock, InputHandler onInput, std::function<void()> onLost);
    ~SerialPort() override;

    // Opens `name` (see SerialLink::open for the texts it throws); does nothing when open.
    void open(const std::string& name);
    void close();
    bool isOpen() const { return m_port.isOpen(); }

    // Throws for a port that is not open, or once with the text of an error that closed it.
    void ensureOpen();

    // Queues the whole text; throws PlatformError when the line takes it not.
    void write(std::string_view text);
    void clearInput() { m_port.clear(QSerialPort::Input); }
    void clearOutput() { m_port.clear(QSerialPort::Output); }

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
