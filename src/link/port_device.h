#pragma once

#include <string>

// The serial device behind a port name, as the operating system sees it: which device a
// name stands for, the lock that keeps it to one program, and the texts that say why a
// port cannot be used. The only place of the link that talks to the system directly.
namespace tolvik::port {

// The device `name` stands for, every symbolic link followed (/dev/serial/by-id/... is
// /dev/ttyUSB0), so that all names of one device are one port. A name that does not
// resolve is given back as it is, for the open to report.
std::string ResolveDevice(const std::string& name);

// Takes the exclusive lock of the open device `fd`. The lock sits on the device itself,
// whatever name it was opened by, and holds against root too (root passes the terminal's
// own exclusive mode). False when another open of the device holds it.
bool LockDevice(int fd);

// Why `name` (resolved: `device`) could not be opened, in words a user can act on: not a
// serial port, a permission with the group to join, a port that another program holds.
// `refused` tells that the serial layer reported a refusal (permission, a lock, a busy
// device); `serialLayerText` is its own text, kept when nothing better is known.
std::string OpenFailureText(const std::string& name, const std::string& device, bool refused,
                            const std::string& serialLayerText);

// "NAME is held by another program", with the other program and its pid when they can be
// found.
std::string HeldByAnotherText(const std::string& name, const std::string& device);

// The port went away under the program: an unplugged adapter, a hung-up line.
std::string LostText(const std::string& name);

}  // namespace tolvik::port
