#include "link/serial_link.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

#ifdef __linux__
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "link/port_device.h"

namespace tolvik {

namespace {

constexpr qint32 kBaud = 19200;

// ASCII only: the comparison must not change with the locale the application runs under.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// USB adapters (ftdi_sio) hold received data back for their latency timer, 16 ms by
// default, and every byte of the protocol is a round trip. Drivers and ptys that have no
// such control refuse the request; that is fine.
void askForLowLatency([[maybe_unused]] qintptr handle) {
#ifdef __linux__
    serial_struct ss{};
    if (::ioctl(static_cast<int>(handle), TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)::ioctl(static_cast<int>(handle), TIOCSSERIAL, &ss);
    }
#endif
}

// True when the device behind `handle` has gone: hung up, failed, or no longer open.
bool hungUp([[maybe_unused]] qintptr handle) {
#ifdef __linux__
    pollfd p{static_cast<int>(handle), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}

}  // namespace

class SerialLink::Impl : public QObject, public PacketCollector {
public:
    explicit Impl(Clock& clock) : m_clock(clock) {
        m_handOver.setSingleShot(true);
        m_handOver.setInterval(0);
        QObject::connect(&m_handOver, &QTimer::timeout, this, [this] {
            if (m_busy == 0)
                handOver(Delivery::Now);
        });
        m_packetTimer.setSingleShot(true);
        m_packetTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_packetTimer, &QTimer::timeout, this, [this] {
            checkPacketTimeout();
            if (m_collector == CollectorState::Collecting)
                armPacketTimer();
        });
        QObject::connect(&m_port, &QSerialPort::readyRead, this, [this] { onReadyRead(); });
        // However the port closes (on purpose, on a lost line, at the end), the clock must
        // no longer sleep on its descriptor.
        QObject::connect(&m_port, &QIODevice::aboutToClose, this, [this] { stopWatching(); });
        QObject::connect(&m_port, &QSerialPort::errorOccurred, this,
                         [this](QSerialPort::SerialPortError e) { onError(e); });
    }

    ~Impl() override {
        if (m_port.isOpen())
            m_port.close();
        stopWatching();
    }

    // --- port -----------------------------------------------------------------------

    void open() {
        if (m_port.isOpen())
            return;
        if (m_comNumber < 1)
            throw PortOpenError("No port chosen");
        m_pendingError.reset();
        m_input.clear();
        // The device itself, not the name it was given: the serial layer's lock file is
        // named after the port, and /dev/ttyUSB0 and its /dev/serial/by-id link must not
        // make two ports of one adapter.
        m_name = DeviceForCom(m_comNumber);
        const std::string device = port::ResolveDevice(m_name);
        // The lock on the device itself comes first. The serial layer's lock file and the
        // terminal's exclusive mode keep out only those who look at them, and root passes
        // the exclusive mode: this lock keeps a second program off the device, root or
        // not, whatever name it comes by.
        if (m_lock.acquire(device) == port::DeviceLock::Result::Held)
            throw PortOpenError(port::HeldByAnotherText(m_name, device));
        m_port.setPortName(QString::fromStdString(device));
        m_port.setBaudRate(kBaud);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        // XON and XOFF are the protocol's own data characters: no software flow control.
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        m_opening = true;
        const bool ok = m_port.open(QIODevice::ReadWrite);
        if (!ok) {
            m_opening = false;
            m_lock.release();
            const bool refused = m_port.error() == QSerialPort::PermissionError;
            const std::string text =
                port::OpenFailureText(m_name, device, refused, m_port.errorString().toStdString());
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
        askForLowLatency(m_port.handle());
        startWatching();
    }

    void close() {
        if (m_port.isOpen())
            m_port.close();
        m_lock.release();
        m_input.clear();
        m_pendingError.reset();
    }

    bool isOpen() const { return m_port.isOpen(); }

    // Throws for a port that is not open, or once with the text of an error that closed it.
    void ensureOpen() {
        if (m_pendingError) {
            std::string text = std::move(*m_pendingError);
            m_pendingError.reset();
            close();
            throw PlatformError(text);
        }
        if (!m_port.isOpen())
            throw PlatformError("Port not open");
    }

    void onError(QSerialPort::SerialPortError e) {
        // Only a lost device ends the link. Other errors (the modem-line ioctls that a pty
        // refuses, say) leave the port usable. A hang-up shows as ResourceError, or as
        // ReadError when the read after the wake-up finds end of file; Qt then keeps
        // waking up for it, so the port is closed at once, here.
        const bool lost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError;
        if (!lost || m_opening || !m_port.isOpen() || m_pendingError)
            return;
        // Qt reports a write that found the output queue full (EAGAIN: a line held back by
        // flow control, say) as ResourceError too; the characters stay in its buffer for
        // later. Only a line that has really gone away shows a hang-up on its descriptor.
        if (!hungUp(m_port.handle())) {
            m_port.clearError();
            return;
        }
        // Qt's own text here comes from a stale errno ("Inappropriate ioctl for device"
        // left by the modem-line calls, say), which tells the user nothing.
        m_pendingError = port::LostText(m_name);
        m_input.clear();
        m_port.close();
        m_lock.release();
        m_clock.wake();
    }

    // --- input ----------------------------------------------------------------------

    void onReadyRead() {
        const QByteArray data = m_port.readAll();
        for (char c : data)
            m_input.push_back(c);
        if (data.isEmpty())
            return;
        m_clock.wake();
        if (m_busy == 0)
            handOver(Delivery::Queued);
    }

    // --- the descriptor, without the event loop ---------------------------------------
    //
    // While a wait sleeps, the clock watches the port's descriptor itself and calls here
    // the moment a character comes: it is read and taken at once, instead of waiting for
    // the event loop's next pass to notice it. Qt's own notifier still reads whatever
    // arrives during a pass (onReadyRead); both put the characters into m_input in the
    // order they came, as each drains what the driver held.

    void startWatching() {
        m_watchedFd = static_cast<int>(m_port.handle());
        if (m_watchedFd >= 0)
            m_clock.watchInput(m_watchedFd, [this](bool lost) { onDescriptorReady(lost); });
    }

    void stopWatching() {
        if (m_watchedFd >= 0)
            m_clock.unwatchInput(m_watchedFd);
        m_watchedFd = -1;
    }

    void onDescriptorReady(bool lost) {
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
    // A running wait takes it from the input; otherwise it goes to the collector at once.
    bool takeInput() {
#ifdef __linux__
        if (m_watchedFd < 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(m_watchedFd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_input.insert(m_input.end(), buffer, buffer + n);
        m_clock.wake();
        if (m_busy == 0)
            handOver(Delivery::Now);
        return true;
#else
        return false;
#endif
    }

    // The hand-over to the collector, done whenever no wait runs. While a finished packet
    // waits for its delivery, nothing further is handed over: what arrives meanwhile stays
    // in the input until the handler has run.
    enum class Delivery { Now, Queued };
    void handOver(Delivery how) {
        checkPacketTimeout();
        if (m_input.empty() || m_collector == CollectorState::Delivering)
            return;
        if (m_collector == CollectorState::Disabled) {
            m_input.clear();
            return;
        }
        while (!m_input.empty() && static_cast<int>(m_packet.size()) < m_packetTarget) {
            m_packet.push_back(m_input.front());
            m_input.pop_front();
        }
        if (static_cast<int>(m_packet.size()) < m_packetTarget)
            return;
        // Complete: what came in the same hand-over after the packet's last character is
        // not part of any packet.
        m_input.clear();
        m_packetTimer.stop();
        m_collector = CollectorState::Delivering;
        m_finished = std::move(m_packet);
        m_packet.clear();
        if (how == Delivery::Now) {
            deliverFinished();
            return;
        }
        // Inside readyRead Qt emits no further readyRead while a slot of it runs: a handler
        // that pumps or waits there would hear nothing. So the packet is delivered from the
        // event loop, the next time the window's thread pumps, unless a direct read of the
        // descriptor (the read's own wait) comes first.
        QMetaObject::invokeMethod(this, [this] { deliverFinished(); }, Qt::QueuedConnection);
    }

    void deliverFinished() {
        if (!m_finished)
            return;
        const std::string packet = std::move(*m_finished);
        m_finished.reset();
        deliver(packet);
    }

    void deliver(const std::string& packet) {
        m_collector = CollectorState::Disabled;
        if (m_handler)
            m_handler(packet);
        // Whoever waits for the packet (the read, the search) looks again now.
        m_clock.wake();
        if (m_busy == 0)
            scheduleHandOver();
    }

    void scheduleHandOver() {
        if (!m_input.empty())
            m_handOver.start();
    }

    bool waitForText(std::string_view sequence, int timeoutTicks) {
        ensureOpen();
        if (sequence.empty())
            return false;
        if (m_clock.quitting())
            return false;

        struct Busy {
            Impl& impl;
            explicit Busy(Impl& i) : impl(i) { ++impl.m_busy; }
            ~Busy() {
                if (--impl.m_busy == 0)
                    impl.scheduleHandOver();
                else
                    // An outer wait sleeps in its own runEvents; what this one left in the
                    // input may be what it looks for.
                    impl.m_clock.wake();
            }
        } busy(*this);

        const std::int64_t startTick = m_clock.tickCount();
        const auto runOut = [&] { return m_clock.tickCount() > startTick + timeoutTicks; };
        const std::size_t length = sequence.size();
        const char restart = upper(sequence.front());
        std::size_t matched = 0;
        for (;;) {
            // Every character that has come is taken, one at a time, with the timeout
            // checked after each; events are pumped only once the input is empty, and the
            // pump sleeps until a character, a wake-up or the deadline.
            while (!m_input.empty()) {
                const char c = upper(m_input.front());
                m_input.pop_front();
                ++matched;
                if (c == upper(sequence[matched - 1])) {
                    if (matched == length)
                        return true;
                } else {
                    matched = (c == restart) ? 1 : 0;
                }
                if (runOut())
                    return false;
            }
            if (runOut())
                return false;
            const std::int64_t deadlineMs = (startTick + timeoutTicks + 1) * kTickMs;
            const std::int64_t remaining = deadlineMs - m_clock.milliseconds();
            const bool live = m_clock.runEvents(static_cast<int>(remaining > 0 ? remaining : 0));
            ensureOpen();
            if (!live)
                return false;
        }
    }

    void flushInput() {
        ensureOpen();
        m_port.clear(QSerialPort::Input);
        m_input.clear();
    }

    void flushOutput() {
        ensureOpen();
        m_port.clear(QSerialPort::Output);
    }

    void sendText(std::string_view text) {
        ensureOpen();
        if (text.empty())
            return;
        if (writeDirect(text))
            return;
        const qint64 written = m_port.write(text.data(), static_cast<qint64>(text.size()));
        // Pushed to the driver now: a caller that pauses next (CAN first, then the rest)
        // pumps no events, and the CAN must be on the line during the pause.
        m_port.flush();
        ensureOpen();
        if (written != static_cast<qint64>(text.size())) {
            if (hungUp(m_port.handle()))
                throw PlatformError(port::LostText(m_name));
            throw PlatformError(m_port.errorString().toStdString());
        }
    }

    // Hands the text straight to the driver when nothing waits in Qt's queue before it;
    // true when all of it went. What the driver does not take now (or an error, which Qt's
    // write then reports as it always has) is left in `text` for the queued write.
    bool writeDirect(std::string_view& text) {
#ifdef __linux__
        if (m_watchedFd < 0 || m_port.bytesToWrite() > 0)
            return false;
        const ssize_t n = ::write(m_watchedFd, text.data(), text.size());
        if (n == static_cast<ssize_t>(text.size()))
            return true;
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
#endif
        return false;
    }

    // Lets the serial side run once: a finished packet that still waits for the event
    // loop is delivered now. What the descriptor holds is taken by the next wait, which
    // sleeps on it, so no call to the system is spent here.
    void yieldToPort() {
        ensureOpen();
        deliverFinished();
    }

    // --- collector ------------------------------------------------------------------

    void setPacketSize(int size) override { m_packetSize = size; }
    int packetSize() const override { return m_packetSize; }

    // Enabling a collector that is collecting, or whose finished packet waits for its
    // delivery, changes nothing. Disabling drops the packet in progress, and one on its
    // way too: an operation that arms the collector afresh must not be handed a packet
    // that was finished before it began.
    void setEnabled(bool on) override {
        checkPacketTimeout();
        if (m_collector == CollectorState::Delivering) {
            if (on)
                return;
            m_finished.reset();
            m_collector = CollectorState::Disabled;
            // What the finished packet held back in the input goes as a disabled
            // collector's input does.
            if (m_busy == 0)
                scheduleHandOver();
            return;
        }
        if (on == (m_collector == CollectorState::Collecting))
            return;
        m_packet.clear();
        if (on) {
            m_collector = CollectorState::Collecting;
            m_packetTarget = m_packetSize;
            m_packetStartTick = m_clock.tickCount();
            armPacketTimer();
            if (m_busy == 0)
                scheduleHandOver();
        } else {
            m_collector = CollectorState::Disabled;
            m_packetTimer.stop();
        }
    }

    // A collector counts as enabled until it has delivered its packet or dropped it, so
    // that whoever polls it sees the packet in LastPacket once it reads false.
    bool enabled() const override {
        const_cast<Impl*>(this)->checkPacketTimeout();
        return m_collector != CollectorState::Disabled;
    }

    void checkPacketTimeout() {
        if (m_collector == CollectorState::Collecting &&
            m_clock.tickCount() > m_packetStartTick + kTimeOutTicks) {
            m_collector = CollectorState::Disabled;
            m_packet.clear();
            m_packetTimer.stop();
        }
    }

    void armPacketTimer() {
        const std::int64_t deadlineMs = (m_packetStartTick + kTimeOutTicks + 1) * kTickMs;
        const std::int64_t remaining = deadlineMs - m_clock.milliseconds();
        m_packetTimer.start(static_cast<int>(remaining > 1 ? remaining : 1));
    }

    Clock& m_clock;
    QSerialPort m_port;
    int m_comNumber = 0;
    std::string m_name;  // the device as the user named it, for the texts
    port::DeviceLock m_lock;
    bool m_opening = false;
    std::optional<std::string> m_pendingError;

    int m_watchedFd = -1;      // the descriptor the clock sleeps on, while the port is open
    std::deque<char> m_input;  // received, not yet taken by a wait or handed over
    int m_busy = 0;            // running waits, nested ones included
    QTimer m_handOver;

    int m_packetSize = 4;
    int m_packetTarget = 4;  // the size the packet in progress was begun with
    enum class CollectorState { Disabled, Collecting, Delivering };
    CollectorState m_collector = CollectorState::Disabled;
    std::string m_packet;
    std::optional<std::string> m_finished;  // complete, not yet given to the handler
    std::int64_t m_packetStartTick = 0;
    QTimer m_packetTimer;
    PacketHandler m_handler;
};

SerialLink::SerialLink(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

SerialLink::~SerialLink() = default;

std::string SerialLink::DeviceForCom(int comNumber) {
    const std::string var = "TOLVIK_COM" + std::to_string(comNumber);
    if (const char* set = std::getenv(var.c_str()); set && *set)
        return set;
#ifdef _WIN32
    return "COM" + std::to_string(comNumber);
#else
    return "/dev/ttyS" + std::to_string(comNumber - 1);
#endif
}

int SerialLink::comNumber() const { return impl_->m_comNumber; }

void SerialLink::setComNumber(int comNumber) {
    if (comNumber == impl_->m_comNumber)
        return;
    const bool wasOpen = impl_->isOpen();
    impl_->close();
    impl_->m_comNumber = comNumber;
    if (!wasOpen)
        return;
    try {
        impl_->open();
    } catch (const PortOpenError& e) {
        // Reopening belongs to setting the number, not to the open step of the port
        // choice: the caller's PortOpenError handler must not take it.
        throw PlatformError(e.what());
    }
}

void SerialLink::open() { impl_->open(); }
void SerialLink::close() { impl_->close(); }
bool SerialLink::isOpen() const { return impl_->isOpen(); }

void SerialLink::SendText(std::string_view text) { impl_->sendText(text); }
bool SerialLink::WaitForText(std::string_view sequence, int timeoutTicks) {
    return impl_->waitForText(sequence, timeoutTicks);
}
void SerialLink::FlushInput() { impl_->flushInput(); }
void SerialLink::FlushOutput() { impl_->flushOutput(); }

void SerialLink::YieldToPort() { impl_->yieldToPort(); }

PacketCollector& SerialLink::packets() { return *impl_; }

void SerialLink::setPacketHandler(PacketHandler handler) { impl_->m_handler = std::move(handler); }

}  // namespace tolvik
