#pragma once

#include <string>

// The serial device behind a port name, as the operating system sees it: which device a
// name stands for, the lock that keeps it to one program, and the texts that say why a
// port cannot be used.
namespace tolvik::port {

// The device `name` stands for, every symbolic link followed (/dev/serial/by-id/... is
// /dev/ttyUSB0), so that all names of one device are one port. A name that does not
// resolve is given back as it is, for the open to report.
std::string ResolveDevice(const std::string& name);

// "NAME does not exist": nothing at all is at `device` (a link that leads nowhere
// included). Asked before anything is locked: the serial layer takes a lock file named
// after the device before it finds the device missing, and a second program trying the
// same name meanwhile would be told of that lock instead. Empty when something is there.
std::string MissingText(const std::string& name, const std::string& device);

// The exclusive lock of a device, held on a descriptor of its own for as long as the
// port is open. It sits on the device itself, whatever name it was opened by, and holds
// against root too (root passes the terminal's own exclusive mode). It is taken before
// the serial layer opens the device, so that a refused open never touches the line
// settings or the exclusive mode of the program that holds it.
class DeviceLock {
public:
    enum class Result {
        Locked,       // ours until release()
        Held,         // another program holds the device
        Unavailable,  // the device cannot be opened at all: the serial layer will say why
    };

    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    Result acquire(const std::string& device);
    void release();

private:
    int m_fd = -1;
};

// Removes the serial layer's lock file of `device` (/var/lock/LCK..NAME) when a program of
// this package wrote it. They hold the DeviceLock for as long as their lock file exists, so a
// caller that holds that lock knows such a file is left from one that was killed. The serial
// layer takes a dead program's file for stale only while no program of the same name has
// its pid, and pids go round (32768 of them on many systems): the port would be "held"
// by nobody. A lock file of any other program is kept. True when a file was removed.
// True as well when the file is gone by the time it is looked at.
bool RemoveOwnStaleLockFile(const std::string& device);

// The serial layer's lock file of `device`: /dev/pts/3 has /var/lock/LCK..pts_3.
std::string SerialLockFileOf(const std::string& device);

// What the serial layer's lock file of `device` says, for a refusal: "; its lock file
// /var/lock/LCK..pts_3 names minicom (pid 4711)", or that it is empty, names no process or
// one that no longer runs (the serial layer waits 30 s before it takes such a file for
// stale). Nothing when there is no such file.
std::string LockFileText(const std::string& device);

// Why `name` (resolved: `device`) could not be opened, in words a user can act on: not a
// serial port, a permission with the group to join, a port that another program holds.
// `refused` tells that the serial layer reported a refusal (permission, a lock, a busy
// device); `serialLayerText` is its own text, kept when nothing better is known.
std::string OpenFailureText(const std::string& name, const std::string& device, bool refused,
                            const std::string& serialLayerText);

// "NAME is held by another program", with the other program and its pid when they can be
// found, and the serial layer's lock file and what it says.
std::string HeldByAnotherText(const std::string& name, const std::string& device);

// The programs that lock or hold open the file at `path`, as ": NAME (pid N), ..." (this
// program left out), or nothing when none can be found.
std::string HoldersOf(const std::string& path);

// The port went away under the program: an unplugged adapter or a hung-up line ("hung
// up"), a connection that ended ("connection reset").
std::string LostText(const std::string& name, const std::string& reason = "hung up");

// --- the open descriptor -------------------------------------------------------------
//
// Where the serial layer is bypassed for speed, its descriptor is used directly. On a
// system without these calls, nothing is read or written here and the serial layer does
// it all.

// Asks the driver to hand received data over at once (USB adapters hold it back for a
// latency timer otherwise). A driver that has no such control refuses; that is fine.
void AskForLowLatency(int fd);

// True when the device behind `fd` has gone: hung up, failed, or no longer open.
bool HungUp(int fd);

// What the driver holds now, without waiting: the count read, 0 or less for nothing.
long ReadNow(int fd, char* buffer, unsigned long size);

// Writes what the driver takes now: the count written, 0 or less for none.
long WriteNow(int fd, const char* data, unsigned long size);

}  // namespace tolvik::port
