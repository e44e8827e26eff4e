/*
 * Turns a host and port into a connected non-blocking descriptor, moves bytes over it, and puts
 * errors into words. A caller passes an endpoint from Resolve to StartConnect, waits with WaitFor
 * until the descriptor is writable, and asks ConnectResult before it sends or receives. Nothing is
 * remembered between calls: a descriptor handed out belongs to the caller, who closes it. Failures
 * after resolving travel as errno values, which ReasonOfLoss and ConnectFailure turn into text.
 */
#include "link/tcp_socket.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace tolvik::net {

namespace {

std::string Numeric(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = "";
    // An address that cannot be printed gives an empty text; Resolve still keeps its endpoint,
    // since connecting needs only the binary address.
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return address->sa_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
}

// The system's text, in lower case as the rest of a sentence.
std::string Lowered(const char* text) {
    std::string lowered = text;
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    if (!lowered.empty())
        lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    return lowered;
}

}  // namespace

std::vector<Endpoint> Resolve(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) {
        // AI_ADDRCONFIG leaves out the loopback's addresses on a machine with no other
        // network: ask again without it.
        hints.ai_flags = 0;
        rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    std::vector<Endpoint> endpoints;
    if (rc != 0) {
        // For EAI_SYSTEM the reason is in errno, not in the resolver's own code.
        error = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        return endpoints;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        // A longer address would overrun the endpoint's storage in the memcpy below.
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint endpoint;
        std::memcpy(&endpoint.address, a->ai_addr, a->ai_addrlen);
        endpoint.length = a->ai_addrlen;
        endpoint.numeric = Numeric(a->ai_addr, a->ai_addrlen);
        endpoints.push_back(endpoint);
    }
    ::freeaddrinfo(found);
    // Reached when every address was skipped, so that an empty list comes with a reason.
    if (endpoints.empty())
        error = "no address";
    return endpoints;
}

int StartConnect(const Endpoint& endpoint) {
    const int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // EINPROGRESS is the usual outcome of a non-blocking connect; an immediate 0 is taken the same
    // way, and errno is looked at only when connect failed.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0 ||
        errno == EINPROGRESS)
        return fd;
    // close may change errno, and the caller is promised the one from connect.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// Reading SO_ERROR also clears it, so the reason can be fetched only once. It is 0 while the
// attempt is still under way too, hence the wait for writability first.
int ConnectResult(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

bool WaitFor(int fd, bool forWriting, int ms) {
    // poll reports errors and hang-ups without being asked, so a failed connection ends the wait
    // as well.
    pollfd p{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms) > 0;
}

// `size` must be above 0: a read of no bytes returns 0, which callers take for the end of the
// stream.
long ReceiveNow(int fd, char* buffer, unsigned long size) {
    long n;
    do
        n = static_cast<long>(::recv(fd, buffer, size, MSG_DONTWAIT));
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        // Acknowledged at once, not up to 40 ms later: a server that sends each character
        // of a reply as the programmer gives it, without TCP_NODELAY (ser2net), holds the
        // next one back until the last is acknowledged. The kernel forgets the request
        // after a while, so it is made at every read; errno is the read's.
        const int saved = errno;
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        errno = saved;
    }
    return n;
}

// The count may be less than `size`; the caller keeps the rest and sends it later. MSG_NOSIGNAL
// turns a write to a closed connection into EPIPE, which ReasonOfLoss words like an orderly end.
long SendNow(int fd, const char* data, unsigned long size) {
    long n;
    do
        n = static_cast<long>(::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL));
    while (n < 0 && errno == EINTR);
    return n;
}

std::string ReasonOfLoss(int error) {
    switch (error) {
    case 0:
    case EPIPE: return "connection closed";
    case ECONNRESET: return "connection reset";
    case ETIMEDOUT: return "connection timed out";
    case EHOSTUNREACH: return "host unreachable";
    case ENETUNREACH: return "network unreachable";
    default: return Lowered(std::strerror(error));
    }
}

std::string ConnectFailure(int error, const std::string& host, int port) {
    const std::string where = host + " port " + std::to_string(port);
    switch (error) {
    case ECONNREFUSED: return "connection refused: nothing listens on " + where;
    case EHOSTUNREACH: return "host unreachable: no way to " + host;
    case ENETUNREACH: return "network unreachable: no way to " + host;
    case ETIMEDOUT: return "no answer from " + where;
    default: return Lowered(std::strerror(error)) + " (" + where + ")";
    }
}

}  // namespace tolvik::net
