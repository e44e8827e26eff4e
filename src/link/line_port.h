#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvik {

// The port under the serial link, whatever carries the line: a serial device
// (serial_port.h) or a connection to a serial server on the network (network_port.h).
// Each opens its line at the programmer's settings, keeps it to this program, says in
// words a user can act on why it cannot be used, and hands received characters on the
// moment they come.
class LinePort {
public:
    // How received characters came: from the event loop's notifier, or read from the
    // descriptor directly while the clock slept on it.
    enum class Arrival { Notified, Direct };
    using InputHandler = std::function<void(std::string_view data, Arrival how)>;
    using NoteHandler = std::function<void(const std::string& note)>;

    virtual ~LinePort() = default;

    // Opens `name` (see SerialLink::open for the texts it throws); does nothing when open.
    virtual void open(const std::string& name) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Throws for a port that is not open, or once with the text of an error that closed it.
    virtual void ensureOpen() = 0;

    // Queues the whole text; throws PlatformError when the line takes it not.
    virtual void write(std::string_view text) = 0;
    // Discards what was received and not yet handed on, and what is queued to go out.
    virtual void clearInput() = 0;
    virtual void clearOutput() = 0;
};

}  // namespace tolvik
