#include "link/serial_link.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <utility>

#include <cstdio>

#include "link/network_address.h"
#include "link/network_port.h"
#include "link/packet_receiver.h"
#include "link/sequence_matcher.h"
#include "link/serial_port.h"

namespace tolvik {

// The three parts and the input between them: what the port receives goes into the
// input, where a running wait takes it character by character; whenever no wait runs,
// it is handed over to the packet receiver.
class SerialLink::Impl : public QObject {
public:
    explicit Impl(Clock& clock)
        : m_clock(clock),
          m_serial(
              clock, [this](std::string_view data, LinePort::Arrival how) { onInput(data, how); },
              [this] { m_input.clear(); }),
          m_network(
              clock, [this](std::string_view data, LinePort::Arrival how) { onInput(data, how); },
              [this] { m_input.clear(); }, [this](const std::string& text) { note(text); }),
          m_packets(clock, [this] {
              if (m_busy == 0)
                  scheduleHandOver();
          }) {
        m_handOver.setSingleShot(true);
        m_handOver.setInterval(0);
        QObject::connect(&m_handOver, &QTimer::timeout, this, [this] {
            if (m_busy == 0)
                m_packets.take(m_input, PacketReceiver::Delivery::Now);
        });
    }

    // The ports go first, while the input and the collector they hand characters to are
    // still there.
    ~Impl() override {
        m_serial.close();
        m_network.close();
    }

    void open() {
        if (m_port->isOpen())
            return;
        std::string name = m_device;
        if (name.empty()) {
            if (m_comNumber < 1)
                throw PortOpenError("No port chosen");
            const auto own = m_comDevices.find(m_comNumber);
            name = own != m_comDevices.end() ? own->second : DeviceForCom(m_comNumber);
        }
        m_input.clear();
        // A URL is a serial server on the network; anything else a device.
        m_port = IsNetworkPortName(name) ? static_cast<LinePort*>(&m_network) : &m_serial;
        m_port->open(name);
    }

    void close() {
        m_port->close();
        m_input.clear();
    }

    void note(const std::string& text) {
        if (m_noteHandler)
            m_noteHandler(text);
        else
            std::fprintf(stderr, "%s\n", text.c_str());
    }

    // The characters the port received. A running wait takes them from the input;
    // otherwise they go to the collector at once, or, inside Qt's readyRead, with the
    // packet's delivery queued.
    void onInput(std::string_view data, LinePort::Arrival how) {
        // One by one: a range inserted into an empty deque goes in at its front, which
        // takes a new block each time, and a read's input is empty at almost every arrival.
        for (const char c : data)
            m_input.push_back(c);
        m_clock.wake();
        if (m_busy == 0)
            m_packets.take(m_input, how == LinePort::Arrival::Direct ? PacketReceiver::Delivery::Now
                                                                        : PacketReceiver::Delivery::Queued);
    }

    void scheduleHandOver() {
        if (!m_input.empty())
            m_handOver.start();
    }

    bool waitForText(std::string_view sequence, int timeoutTicks) {
        m_port->ensureOpen();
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

        // Events are pumped only once the input is empty; a port lost meanwhile ends the
        // wait with its error.
        return WaitForSequence(m_input, sequence, timeoutTicks, m_clock, [this](bool live) {
            m_port->ensureOpen();
            return live;
        });
    }

    void flushInput() {
        m_port->ensureOpen();
        m_port->clearInput();
        m_input.clear();
    }

    void flushOutput() {
        m_port->ensureOpen();
        m_port->clearOutput();
    }

    void sendText(std::string_view text) {
        m_port->ensureOpen();
        if (text.empty())
            return;
        m_port->write(text);
    }

    // Lets the serial side run once: a finished packet that still waits for the event
    // loop is delivered now. What the descriptor holds is taken by the next wait, which
    // sleeps on it, so no call to the system is spent here.
    void yieldToPort() {
        m_port->ensureOpen();
        m_packets.deliverFinished();
    }

    Clock& m_clock;
    int m_comNumber = 0;
    std::string m_device;      // set by path; empty: the number's device
    std::map<int, std::string> m_comDevices;  // numbers this link maps itself
    std::deque<char> m_input;  // received, not yet taken by a wait or handed over
    int m_busy = 0;            // running waits, nested ones included
    QTimer m_handOver;
    NoteHandler m_noteHandler;
    SerialPort m_serial;
    NetworkPort m_network;
    LinePort* m_port = &m_serial;  // the one the last open chose
    PacketReceiver m_packets;
};

SerialLink::SerialLink(Clock& clock) : m_impl(std::make_unique<Impl>(clock)) {}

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

void SerialLink::setComDevice(int comNumber, const std::string& path) {
    if (path.empty())
        m_impl->m_comDevices.erase(comNumber);
    else
        m_impl->m_comDevices[comNumber] = path;
}

int SerialLink::comNumber() const { return m_impl->m_comNumber; }

void SerialLink::setComNumber(int comNumber) {
    if (comNumber == m_impl->m_comNumber && m_impl->m_device.empty())
        return;
    choose(comNumber, {});
}

void SerialLink::setDevice(const std::string& path) {
    if (path == m_impl->m_device && m_impl->m_comNumber == 0)
        return;
    choose(0, path);
}

void SerialLink::choose(int comNumber, const std::string& device) {
    const bool wasOpen = m_impl->m_port->isOpen();
    m_impl->close();
    m_impl->m_comNumber = comNumber;
    m_impl->m_device = device;
    if (!wasOpen)
        return;
    try {
        m_impl->open();
    } catch (const PortOpenError& e) {
        // Reopening belongs to choosing the port, not to the open step of the port
        // choice: the caller's PortOpenError handler must not take it.
        throw PlatformError(e.what());
    }
}

void SerialLink::open() { m_impl->open(); }
void SerialLink::close() { m_impl->close(); }
bool SerialLink::isOpen() const { return m_impl->m_port->isOpen(); }

void SerialLink::SendText(std::string_view text) { m_impl->sendText(text); }
bool SerialLink::WaitForText(std::string_view sequence, int timeoutTicks) {
    return m_impl->waitForText(sequence, timeoutTicks);
}
void SerialLink::FlushInput() { m_impl->flushInput(); }
void SerialLink::FlushOutput() { m_impl->flushOutput(); }

void SerialLink::YieldToPort() { m_impl->yieldToPort(); }

PacketCollector& SerialLink::packets() { return m_impl->m_packets; }

void SerialLink::setPacketHandler(PacketHandler handler) { m_impl->m_packets.setHandler(std::move(handler)); }

void SerialLink::setNoteHandler(NoteHandler handler) { m_impl->m_noteHandler = std::move(handler); }

}  // namespace tolvik
