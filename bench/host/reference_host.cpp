// SPDX-License-Identifier: GPL-3.0-or-later
// The quickest host this machine can be for the programmer's exchanges: one blocking
// poll() and read() per wait, one write() per piece, no event loop, no buffering beyond
// the terminal's. It replays exactly what the program sends for a program, a verify and
// a read of a chip, so that the program's own transfers can be judged against it in the
// same run, on the same line.
//
//   reference_host DEVICE DIGIT program FILE.hex
//   reference_host DEVICE DIGIT verify FILE.hex
//   reference_host DEVICE DIGIT read END        (END: the last address, in hex)
//
// DIGIT is the algorithm digit of the chip's family. Prints the transfer's seconds and
// its processor time (user + system) on one line; the exit status is 0 when the
// programmer answered everything as expected.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char ETX = 0x03, ENQ = 0x05, ACK = 0x06, XON = 0x11, XOFF = 0x13, CAN = 0x18, STX = 0x02;
constexpr int kReplyTimeoutMs = 50 * 55;
constexpr int kReadPauseMs = 10;

int g_fd = -1;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "reference_host: %s\n", what);
    std::exit(1);
}

void Send(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(g_fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write failed");
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Blocks until one character has come.
char Take() {
    for (;;) {
        pollfd p{g_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kReplyTimeoutMs);
        if (ready == 0) Fail("the programmer fell silent");
        if (ready < 0) {
            if (errno == EINTR) continue;
            Fail("poll failed");
        }
        char c;
        const ssize_t n = ::read(g_fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        Fail("the line went away");
    }
}

// Takes characters until `count` copies of `c` have come in a row.
void Expect(char c, int count) {
    int seen = 0;
    while (seen < count) seen = Take() == c ? seen + 1 : 0;
}

void Pause(int ms) {
    timespec t{0, ms * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void FlushInput() { ::tcflush(g_fd, TCIFLUSH); }

void Frame(char* out, const char* code, const char* parameter, size_t parameterLength, char digit) {
    size_t k = 0;
    out[k++] = CAN;
    out[k++] = STX;
    out[k++] = code[0];
    out[k++] = code[1];
    for (size_t i = 0; i < parameterLength; ++i) out[k++] = parameter[i];
    out[k++] = '0';
    out[k++] = digit;
    out[k++] = ETX;
}

// Program or verify: every data record of the file as its own framed record, its data
// pair by pair, each pair answered by XON XON, the record closed by XOFF and its ACK.
void Transfer(const char* path, char digit, bool verify) {
    FILE* file = std::fopen(path, "rb");
    if (!file) Fail("cannot open the HEX file");
    FlushInput();
    char line[600];
    char frame[32];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] != ':' || std::strlen(line) < 11) continue;
        if (line[7] != '0' || line[8] != '0') break;  // not a data record: the end
        char countText[3] = {line[1], line[2], 0};
        const int count = static_cast<int>(std::strtol(countText, nullptr, 16));
        Frame(frame, verify ? "0C" : "01", line + 3, 4, digit);
        Send(frame, 11);
        Expect(XON, 10);
        for (int k = 0; k < count; ++k) {
            Send(line + 9 + 2 * k, 2);
            Expect(XON, 2);
        }
        Send(&XOFF, 1);
        Expect(ACK, 1);
    }
    std::fclose(file);
    Send(&ENQ, 1);
    if (verify) Send(&XOFF, 1);
}

// Read: the frame without its ETX, the pauses the programmer needs, then two characters
// of each byte, each pair asked for with XON XON, up to and including `end`.
void Read(long end, char digit) {
    char frame[32];
    FlushInput();
    Frame(frame, "06", "0000", 4, digit);
    Send(frame, 10);
    Pause(kReadPauseMs);
    FlushInput();
    const char start[2] = {ETX, XON};
    Send(start, 2);
    Pause(kReadPauseMs);
    const char next[2] = {XON, XON};
    unsigned sum = 0;
    for (long i = 0;; ++i) {
        sum += static_cast<unsigned char>(Take());
        sum += static_cast<unsigned char>(Take());
        Send(next, 2);
        if (i >= end) break;
    }
    const char stop[3] = {XOFF, XOFF, ENQ};
    Send(stop, 3);
    if (sum == 0) Fail("nothing read");
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

double ProcessorSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strlen(argv[2]) != 1) {
        std::fprintf(stderr, "usage: reference_host DEVICE DIGIT program|verify FILE | read END\n");
        return 2;
    }
    g_fd = ::open(argv[1], O_RDWR | O_NOCTTY);
    if (g_fd < 0) Fail("cannot open the device");
    termios tio{};
    if (::tcgetattr(g_fd, &tio) != 0) Fail("not a terminal");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(g_fd, TCSANOW, &tio) != 0) Fail("cannot set the line");
    FlushInput();

    timespec started{}, ended{};
    const double cpuBefore = ProcessorSeconds();
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    const char digit = argv[2][0];
    if (std::strcmp(argv[3], "program") == 0) Transfer(argv[4], digit, false);
    else if (std::strcmp(argv[3], "verify") == 0) Transfer(argv[4], digit, true);
    else if (std::strcmp(argv[3], "read") == 0) Read(std::strtol(argv[4], nullptr, 16), digit);
    else Fail("unknown transfer");
    ::tcdrain(g_fd);
    ::clock_gettime(CLOCK_MONOTONIC, &ended);
    std::printf("%.6f %.6f\n", Seconds(ended) - Seconds(started), ProcessorSeconds() - cpuBefore);
    // The programmer reads the last characters only after they have left; a hang-up
    // right behind them would lose them.
    Pause(200);
    ::close(g_fd);
    return 0;
}
