#include "link/serial_port.h"

#include <utility>

#include "device/platform_error.h"
#include "link/serial_link.h"

namespace tolvik {

namespace {

constexpr qint32 kBaud = 19200;

}  // namespace

SerialPort::SerialPort(Clock& clock, InputHandler onInput, std::function<void()> onLost)
    : m_clock(clock), m_onInput(std::move(onInput)), m_onLost(std::move(onLost)) {
    QObject::connect(&m_port, &QSerialPort::readyRead, this, [this] {
        const QByteArray data = m_port.readAll();
        if (data.isEmpty())
            return;
        m_onInput(std::string_view(data.constData(), static_cast<std::size_t>(data.size())), Arrival::Notified);
    });
    // However the port closes (on purpose, on a lost line, at the end), the clock must
    // no longer sleep on its descriptor.
    QObject::connect(&m_port, &QIODevice::aboutToClose, this, [this] { stopWatching(); });
    QObject::connect(&m_port, &QSerialPort::errorOccurred, this,
                     [this](QSerialPort::SerialPortError e) { onError(e); });
}

SerialPort::~SerialPort() {
    if (m_port.isOpen())
        m_port.close();
    stopWatching();
}

void SerialPort::open(const std::string& name) {
    if (m_port.isOpen())
        return;
    m_pendingError.reset();
    // The device itself, not the name it was given: the serial layer's lock file is
    // named after the port, and /dev/ttyUSB0 and its /dev/serial/by-id link must not
    // make two ports of one adapter.
    m_name = name;
    const std::string device = port::ResolveDevice(m_name);
    // Nothing there: said so before anything is locked (see MissingText).
    if (const std::string missing = port::MissingText(m_name, device); !missing.empty())
        throw PortOpenError(missing);
    // The lock on the device itself comes first. The serial layer's lock file and the
    // terminal's exclusive mode keep out only those who look at them, and root passes
    // the exclusive mode: this lock keeps a second program off the device, root or
    // not, whatever name it comes by.
    // A device that is no terminal is named so even while another program holds it.
    const port::DeviceLock::Result hold = m_lock.acquire(device);
    if (hold == port::DeviceLock::Result::Held)
        throw PortOpenError(port::OpenFailureText(m_name, device, true, port::HeldByAnotherText(m_name, device)));
    m_port.setPortName(QString::fromStdString(device));
    m_port.setBaudRate(kBaud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    // XON and XOFF are the protocol's own data characters: no software flow control.
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_opening = true;
    bool ok = m_port.open(QIODevice::ReadWrite);
    // Refused for a lock file that a killed program of ours left (the device is ours, see
    // RemoveOwnStaleLockFile), or one that went meanwhile: the open is tried again. A few
    // times, as another program of ours on a pseudo-terminal of the same number may be
    // closing its own at that moment.
    for (int again = 0; again < 5 && !ok && m_port.error() == QSerialPort::PermissionError &&
                        hold == port::DeviceLock::Result::Locked && port::RemoveOwnStaleLockFile(device);
         ++again) {
        m_port.clearError();
        ok = m_port.open(QIODevice::ReadWrite);
    }
    if (!ok) {
        m_opening = false;
        m_lock.release();
        const bool refused = m_port.error() == QSerialPort::PermissionError;
        const std::string text = port::OpenFailureText(m_name, device, refused, m_port.errorString().toStdString());
        m_port.clearError();
        throw PortOpenError(text);
    }
    // A pseudo-terminal has no modem lines: the ioctl is refused with
    // UnsupportedOperationError and the port is still good.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    m_opening = false;
    // Qt 6.4 keeps what the driver held from before the open (QTBUG-115205).
    m_port.clear();
    port::AskForLowLatency(static_cast<int>(m_port.handle()));
    startWatching();
}

void SerialPort::close() {
    if (m_port.isOpen())
        m_port.close();
    m_lock.release();
    m_pendingError.reset();
}

void SerialPort::ensureOpen() {
    if (m_pendingError) {
        std::string text = std::move(*m_pendingError);
        m_pendingError.reset();
        close();
        throw PlatformError(text);
    }
    if (!m_port.isOpen())
        throw PlatformError("Port not open");
}

void SerialPort::onError(QSerialPort::SerialPortError e) {
    // Only a lost device ends the link. Other errors (the modem-line ioctls that a pty
    // refuses, say) leave the port usable. A hang-up shows as ResourceError, or as
    // ReadError when the read after the wake-up finds end of file; Qt then keeps waking
    // up for it, so the port is closed at once, here.
    const bool lost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError;
    if (!lost || m_opening || !m_port.isOpen() || m_pendingError)
        return;
    // Qt reports a write that found the output queue full (EAGAIN: a line held back by
    // flow control, say) as ResourceError too; the characters stay in its buffer for
    // later. Only a line that has really gone away shows a hang-up on its descriptor.
    if (!port::HungUp(static_cast<int>(m_port.handle()))) {
        m_port.clearError();
        return;
    }
    // Qt's own text here comes from a stale errno ("Inappropriate ioctl for device" left
    // by the modem-line calls, say), which tells the user nothing.
    m_pendingError = port::LostText(m_name);
    m_onLost();
    m_port.close();
    m_lock.release();
    m_clock.wake();
}

// --- the descriptor, without the event loop ---------------------------------------------
//
// While a wait sleeps, the clock watches the port's descriptor itself and calls here the
// moment a character comes: it is read and handed on at once, instead of waiting for the
// event loop's next pass to notice it. Qt's own notifier still reads whatever arrives
// during a pass (readyRead); both hand the characters on in the order they came, as each
// drains what the driver held.

void SerialPort::startWatching() {
    m_watchedFd = static_cast<int>(m_port.handle());
    if (m_watchedFd >= 0)
        m_clock.watchInput(m_watchedFd, [this](bool lost) { onDescriptorReady(lost); });
}

void SerialPort::stopWatching() {
    if (m_watchedFd >= 0)
        m_clock.unwatchInput(m_watchedFd);
    m_watchedFd = -1;
}

void SerialPort::onDescriptorReady(bool lost) {
    if (takeInput() || !lost)
        return;
    // The line has gone. Qt's own read of the descriptor reports it (onError, which
    // closes the port) with the texts it has always had.
    m_port.waitForReadyRead(0);
    // Should it not have, the hang-up is not watched over and over.
    if (m_port.isOpen())
        stopWatching();
    m_clock.wake();
}

// Reads what the driver holds now, without waiting; true when there was something.
bool SerialPort::takeInput() {
    if (m_watchedFd < 0)
        return false;
    char buffer[512];
    const long n = port::ReadNow(m_watchedFd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    m_onInput(std::string_view(buffer, static_cast<std::size_t>(n)), Arrival::Direct);
    return true;
}

void SerialPort::write(std::string_view text) {
    if (writeDirect(text))
        return;
    const qint64 written = m_port.write(text.data(), static_cast<qint64>(text.size()));
    // Pushed to the driver now: a caller that pauses next (CAN first, then the rest)
    // pumps no events, and the CAN must be on the line during the pause.
    m_port.flush();
    ensureOpen();
    if (written != static_cast<qint64>(text.size())) {
        if (port::HungUp(static_cast<int>(m_port.handle())))
            throw PlatformError(port::LostText(m_name));
        throw PlatformError(m_port.errorString().toStdString());
    }
}

// Hands the text straight to the driver when nothing waits in Qt's queue before it; true
// when all of it went. What the driver does not take now (or an error, which Qt's write
// then reports as it always has) is left in `text` for the queued write.
bool SerialPort::writeDirect(std::string_view& text) {
    if (m_watchedFd < 0 || m_port.bytesToWrite() > 0)
        return false;
    const long n = port::WriteNow(m_watchedFd, text.data(), text.size());
    if (n == static_cast<long>(text.size()))
        return true;
    if (n > 0)
        text.remove_prefix(static_cast<std::size_t>(n));
    return false;
}

}  // namespace tolvik
