#pragma once

#include <optional>
#include <string>

namespace tolvik {

// A programmer's port on the network, as the user names it: tcp://HOST:PORT for a server
// that passes the bytes as they are (its line set by the server), rfc2217://HOST:PORT for
// one that lets the client set the line (RFC 2217). An IPv6 host is written in brackets:
// rfc2217://[::1]:4001.
struct NetworkAddress {
    enum class Kind { RawTcp, Rfc2217 };
    Kind kind = Kind::RawTcp;
    std::string host;  // without the brackets
    int port = 0;
};

// True when `name` is meant as a network port (it begins tcp:// or rfc2217://, in any
// case), whether or not the rest is well formed.
bool IsNetworkPortName(const std::string& name);

// The address `name` gives; nothing when it is not a well-formed tcp:// or rfc2217://
// URL with a host and a port from 1 to 65535.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& name);

}  // namespace tolvik
