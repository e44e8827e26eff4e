#pragma once

#include <string>
#include <sys/socket.h>
#include <vector>

// The TCP socket under a network port, on the system's own calls: the link sleeps on its
// descriptor and reads and writes it directly, as it does a serial device's.
namespace tolvik::net {

struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string numeric;  // the address as digits ("127.0.0.1", "[::1]")
};

// The addresses `host` stands for, in the resolver's order. None, with `error` set to
// the resolver's text, when it stands for nothing.
std::vector<Endpoint> Resolve(const std::string& host, int port, std::string& error);

// Starts a connection to `endpoint` without waiting for it: the descriptor (non-blocking,
// closed on exec, TCP_NODELAY set: every byte of the protocol is a round trip, and
// Nagle's algorithm would hold each one back until the last was answered), or -1 with
// errno set.
int StartConnect(const Endpoint& endpoint);

// Once the descriptor of a connection under way is writable: 0 when it is connected,
// else the errno it failed with.
int ConnectResult(int fd);

// Waits up to `ms` for `fd` to have input (`forWriting`: room), or to have failed.
bool WaitFor(int fd, bool forWriting, int ms);

// What the socket holds now, without waiting: the count read, 0 at the end of the
// stream, -1 with errno (EAGAIN when nothing is there). What was read is acknowledged at
// once.
long ReceiveNow(int fd, char* buffer, unsigned long size);

// Writes what the socket takes now: the count written, -1 with errno (EAGAIN when it takes
// nothing). A closed connection is an error, not a signal.
long SendNow(int fd, const char* data, unsigned long size);

// Why a connection was lost, in a few words: `error` is the errno, 0 for an orderly end
// of the stream from the server.
std::string ReasonOfLoss(int error);

// Why a connection to `host` port `port` could not be made (`error`: its errno).
std::string ConnectFailure(int error, const std::string& host, int port);

}  // namespace tolvik::net
