/*
 * POSIX backend. PosixSerialSystem opens a device path non-blocking, takes an flock and TIOCEXCL,
 * sets it raw at 115200, and hands the descriptor to PosixSerialPort, which owns and closes it.
 * Port lists come from sysfs plus those paths named in kExtraPortsVariable that exist now. A
 * failed open is mapped from errno to a PortOpenError in Win32 numbering, with a ModemManager note
 * on permission errors. SamePortKey identifies a character device by its major and minor numbers.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/files.h"
#include "base/files_posix.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "serial/platform_serial.h"
#include "serial/port_names.h"
#include "serial/serial_posix.h"

namespace tw {

namespace {

// The write budget of the line settings: 10 ms per byte plus 100 ms.
constexpr int kWriteMsPerByte = 10;
constexpr int kWriteMsConstant = 100;

class PosixSerialPort : public SerialPort {
  public:
    explicit PosixSerialPort(int fd) : fd_(fd) {}
    ~PosixSerialPort() override { ::close(fd_); }

    bool Write(const std::uint8_t* data, std::size_t count) override {
        using Clock = std::chrono::steady_clock;
        // The budget grows with the write: 100 bytes give 100 + 10 * 100 = 1100 ms before Write
        // gives up.
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(kWriteMsConstant + kWriteMsPerByte * count);
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_, data + done, count - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            // EINTR retries at once, and any other error but EAGAIN or EWOULDBLOCK fails. A zero
            // return also falls through to the wait below.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            // The driver's buffer is full: wait for room, within the budget.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            // A timed-out or interrupted poll just loops back to the write; the deadline check
            // above is what ends the loop.
            if (r < 0 && errno != EINTR) return false;
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        }
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        *got = 0;
        ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return true;
        }
        // EAGAIN, EWOULDBLOCK and EINTR mean nothing to read now: a success with *got left at 0.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // With VMIN=0 an empty read returns 0 both when nothing waits and when the device has
        // gone; only the hang-up tells them apart, and a caller waiting on the descriptor
        // would otherwise wake for ever.
        pollfd p{fd_, POLLIN, 0};
        return !(::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
    }

    bool QueryQueues(std::uint32_t* inQueue, std::uint32_t* outQueue) override {
        int in = 0;
        int out = 0;
        // FIONREAD gives the bytes waiting to be read and TIOCOUTQ those not yet sent; either
        // ioctl failing reports the port as failed.
        if (::ioctl(fd_, FIONREAD, &in) != 0) return false;
        if (::ioctl(fd_, TIOCOUTQ, &out) != 0) return false;
        *inQueue = static_cast<std::uint32_t>(in);
        *outQueue = static_cast<std::uint32_t>(out);
        return true;
    }

    std::intptr_t InputSource() const override { return fd_; }

  private:
    int fd_;
};

bool Configure(int fd) {
    termios tio{};
    // Only failing to read the current settings counts as failure, and Open reports that as not a
    // serial port.
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN and VTIME of 0 make read return at once with whatever is there, matching the
    // non-blocking contract.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // As with the Windows port state, a device that refuses part of this is used as it is.
    ::tcsetattr(fd, TCSANOW, &tio);
    // DTR and RTS held on; a pty has neither and answers ENOTTY.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    return true;
}

// The ports kExtraPortsVariable names whose devices are there now, as a USB port is listed
// only while it is plugged in.
std::vector<std::wstring> ExtraPorts() {
    std::vector<std::wstring> ports;
    const char* extra = std::getenv(kExtraPortsVariable);
    if (extra == nullptr) return ports;
    const std::string list = extra;
    std::size_t start = 0;
    // `<=` lets the item after the last ':' be read. "/dev/a::/dev/b" yields /dev/a and /dev/b,
    // and the empty middle item is skipped. A list ending in ':' yields one last empty item, then
    // the loop stops.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        struct stat st {};
        if (!item.empty() && ::stat(item.c_str(), &st) == 0) ports.push_back(FromUtf8(item));
        start = end + 1;
    }
    return ports;
}

class PosixSerialSystem : public SerialSystem {
  public:
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        PortOpenError ignored;
        // A null error pointer is allowed, in which case the details go to a local.
        if (error == nullptr) error = &ignored;
        *error = PortOpenError{};
        std::string p = ToUtf8(path);
        int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // errno is saved before anything else can overwrite it, close included.
            int err = errno;
            *error = OpenErrorFromErrno(err, path,
                                        (err == EACCES || err == EPERM) && ModemManagerRunning(""));
            return nullptr;
        }
        // TIOCEXCL keeps other programs out, but not root; the lock keeps out a second
        // Tarnwick whoever runs it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            *error = OpenErrorFromErrno(err == EWOULDBLOCK ? EBUSY : err, path, false);
            return nullptr;
        }
        ::ioctl(fd, TIOCEXCL);
        if (!Configure(fd)) {
            int err = errno;
            ::close(fd);
            error->code = kPortErrorGeneral;
            error->failure = PortFailure::NotATerminal;
            error->detail = Format(L"%s is not a serial port: %s", path, ErrnoText(err));
            return nullptr;
        }
        return std::make_unique<PosixSerialPort>(fd);
    }

    std::wstring DevicePath(const std::wstring& name) const override {
        return PosixDevicePath(name);
    }

    std::vector<std::wstring> EnumeratePorts() override {
        std::vector<std::wstring> ports = ListSysfsSerialPorts("/sys");
        for (std::wstring& extra : ExtraPorts()) ports.push_back(std::move(extra));
        return ports;
    }

    std::vector<PortListing> ListPorts() override {
        std::vector<PortListing> ports = ListSysfsPortIdentities("/sys");
        for (std::wstring& extra : ExtraPorts()) ports.push_back({std::move(extra), {}});
        return ports;
    }

    StPortFound FindStVirtualComPort(const std::wstring* wanted) override {
        return FindStPortInSysfs("/sys", wanted);
    }
};

}  // namespace

std::wstring PermissionDeniedDetail(const std::wstring& path, bool modemManagerRunning) {
    // The advice, and a note when ModemManager may hold the port.
    std::wstring text = Format(Text(TextId::PortPermissionDenied), path);
    if (modemManagerRunning) text += Text(TextId::ModemManagerRunning);
    return text;
}

bool ModemManagerRunning(const std::string& root) {
    struct stat st {};
    // A /run/ModemManager entry alone counts as running. Otherwise each /proc entry starting with
    // a digit 1 to 9 has its comm read. root is prefixed to both paths, so another tree can be
    // read.
    if (::stat((root + "/run/ModemManager").c_str(), &st) == 0) return true;
    std::string procDir = root + "/proc";
    DIR* dir = ::opendir(procDir.c_str());
    // An unreadable /proc reads as not running.
    if (dir == nullptr) return false;
    bool running = false;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::ifstream comm(procDir + "/" + entry->d_name + "/comm");
        std::string name;
        // Only an exact first line of comm counts, and the scan stops at the first hit.
        if (std::getline(comm, name) && name == "ModemManager") {
            running = true;
            break;
        }
    }
    ::closedir(dir);
    return running;
}

PortOpenError OpenErrorFromErrno(int err, const std::wstring& path, bool modemManagerRunning) {
    PortOpenError error;
    switch (err) {
        // ENOENT, ENODEV and ENXIO all mean the device is not there, and share the not-found code.
        case ENOENT:
        case ENODEV:
        case ENXIO:
            error.code = kPortErrorNotFound;
            error.failure = PortFailure::NotFound;
            error.detail = Format(L"%s: %s", path, ErrnoText(err));
            break;
        case EACCES:
        case EPERM:
            error.code = kPortErrorAccessDenied;
            error.failure = PortFailure::PermissionDenied;
            error.detail = PermissionDeniedDetail(path, modemManagerRunning);
            break;
        // EBUSY shares the access-denied code with permission errors, and only the failure kind
        // tells them apart.
        case EBUSY:
            error.code = kPortErrorAccessDenied;
            error.failure = PortFailure::Busy;
            error.detail = Format(L"%s is in use by another program.", path);
            break;
        case ENOTTY:
        // Opening a directory for reading and writing fails with EISDIR, which is reported like
        // ENOTTY as not a serial port.
        case EISDIR:
            error.code = kPortErrorGeneral;
            error.failure = PortFailure::NotATerminal;
            error.detail = Format(L"%s is not a serial port: %s", path, ErrnoText(err));
            break;
        default:
            error.code = kPortErrorGeneral;
            error.failure = PortFailure::Other;
            error.detail = Format(L"%s: %s", path, ErrnoText(err));
            break;
    }
    return error;
}

std::wstring SamePortKey(const std::wstring& devicePath) {
    // By number rather than by resolved path: realpath fails where the node is no plain link
    // (umockdev's tty nodes end the process in it).
    struct stat st {};
    // Any two paths reaching one character device give the same "char major:minor" key, whether a
    // by-id link or the node itself.
    if (::stat(ToUtf8(devicePath).c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        return Format(L"char %u:%u", major(st.st_rdev), minor(st.st_rdev));
    // A path that stat cannot reach, or that is no character device, falls back to its resolved
    // path.
    return ResolvedPath(devicePath);
}

std::unique_ptr<SerialSystem> MakePlatformSerial() {
    return std::make_unique<PosixSerialSystem>();
}

}  // namespace tw
