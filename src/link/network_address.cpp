/*
 * Turns a port name into a kind, a host and a port number, or into nothing at the first part that
 * does not fit. The scheme prefix picks the kind and is cut off; what remains is split at the
 * colon before the port, and each half goes through its own check. Only the text is examined: no
 * host is looked up here.
 */
#include "link/network_address.h"

#include <cctype>

namespace tolvik {

namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kRfc2217 = "rfc2217://";

// Only `text` is lowered, so `prefix` must be in lower case already.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::optional<int> PortNumber(const std::string& digits) {
    // Five digits at most keep the sum below within 99999, far from overflowing an int; 004001 is
    // refused for its length.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// A host name or an IPv4 address: letters, digits, dots, dashes and underscores.
bool IsHostName(const std::string& host) {
    if (host.empty())
        return false;
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

bool IsIpv6Text(const std::string& host) {
    if (host.empty())
        return false;
    for (const char c : host)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '%')
            return false;
    return true;
}

}  // namespace

bool IsNetworkPortName(const std::string& name) { return StartsWithNoCase(name, kTcp) || StartsWithNoCase(name, kRfc2217); }

std::optional<NetworkAddress> ParseNetworkAddress(const std::string& name) {
    NetworkAddress address;
    std::string rest;
    if (StartsWithNoCase(name, kTcp)) {
        address.kind = NetworkAddress::Kind::RawTcp;
        rest = name.substr(kTcp.size());
    } else if (StartsWithNoCase(name, kRfc2217)) {
        address.kind = NetworkAddress::Kind::Rfc2217;
        rest = name.substr(kRfc2217.size());
    } else {
        return std::nullopt;
    }
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // The bracket must be followed by a colon: [::1] alone is refused here, while [::1]:
        // passes with an empty port text, which PortNumber refuses.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        address.host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
        if (!IsIpv6Text(address.host))
            return std::nullopt;
    } else {
        // Split at the last colon, an IPv6 address without brackets fails: ::1:4001 gives the host
        // ::1, whose colons IsHostName refuses.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos)
            return std::nullopt;
        address.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (!IsHostName(address.host))
            return std::nullopt;
    }
    const auto port = PortNumber(portText);
    if (!port)
        return std::nullopt;
    address.port = *port;
    return address;
}

}  // namespace tolvik
