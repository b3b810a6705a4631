// qx742-sim: serves the simulated controller on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimController.h"
#include "SimOptions.h"

namespace {

constexpr int kMaxPollMs = 20;     // longest sleep between looks at the clock
constexpr size_t kIoChunk = 4096;  // bytes moved per read or write
constexpr int kDropSettleMs = 50;
constexpr int kDropDrainMs = 1000;  // a dropped line still lets the tool read what was sent
// Flow control of a paced line: the tool's output is stopped while this much waits unread in the
// pseudo-terminal, and let go again once it is down to the second figure.
constexpr int kFlowStopBytes = 512;
constexpr int kFlowStartBytes = 64;

volatile sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

std::string WallStamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[40];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03ld", static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

// Opens the pseudo-terminal in raw mode; answers the master and leaves the slave open in slaveFd,
// so that the tool can close and reopen the device without the master seeing a hang-up.
int OpenPty(int& slaveFd, std::string& slavePath) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    const char* name = ptsname(master);
    if (!name) {
        close(master);
        return -1;
    }
    slavePath = name;
    slaveFd = open(name, O_RDWR | O_NOCTTY);
    if (slaveFd < 0) {
        close(master);
        return -1;
    }
    termios tio{};
    if (tcgetattr(slaveFd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slaveFd, TCSANOW, &tio);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// Points linkPath at target; an existing symbolic link is replaced, anything else is kept.
bool MakeLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link; not replaced";
            return false;
        }
        if (unlink(linkPath.c_str()) != 0) {
            error = linkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        error = linkPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RemoveLink(const std::string& linkPath, const std::string& target) {
    if (linkPath.empty()) return;
    char buf[4096];
    const ssize_t n = readlink(linkPath.c_str(), buf, sizeof buf - 1);
    if (n < 0) return;
    buf[n] = '\0';
    if (target == buf) unlink(linkPath.c_str());  // only our own link
}

// Stops or restarts the tool's output on the line, as the controller's flow control would.
class FlowControl {
public:
    explicit FlowControl(int slave) : mSlave(slave) {}
    void Set(bool stopped) {
        if (stopped == mStopped) return;
        if (tcflow(mSlave, stopped ? TCOOFF : TCOON) == 0) mStopped = stopped;
    }

private:
    int mSlave;
    bool mStopped = false;
};

// Reports the tool opening and closing the device (the pseudo-terminal's slave side).
class LinkWatch {
public:
    explicit LinkWatch(const std::string& path) {
        mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd >= 0 && inotify_add_watch(mFd, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            close(mFd);
            mFd = -1;
        }
    }
    ~LinkWatch() {
        if (mFd >= 0) close(mFd);
    }
    int Fd() const { return mFd; }
    // Calls opened() or closed() for each event waiting.
    template <typename Opened, typename Closed>
    void Read(Opened opened, Closed closed) {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(mFd, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                if (e->mask & IN_OPEN) opened();
                if (e->mask & IN_CLOSE) closed();
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int mFd = -1;
};

}  // namespace

int main(int argc, char** argv) {
    qxsim::SimOptions options;
    std::string error;
    if (!qxsim::ParseSimArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        if (!error.empty()) std::fprintf(stderr, "qx742-sim: %s\n", error.c_str());
        std::fputs(qxsim::SimUsage().c_str(), error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }

    FILE* log = nullptr;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "a");
        if (!log) {
            std::fprintf(stderr, "qx742-sim: %s: %s\n", options.logPath.c_str(), std::strerror(errno));
            return 1;
        }
        setvbuf(log, nullptr, _IOLBF, 0);
    }

    int slave = -1;
    std::string slavePath;
    const int master = OpenPty(slave, slavePath);
    if (master < 0) {
        std::fprintf(stderr, "qx742-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (!options.linkPath.empty() && !MakeLink(options.linkPath, slavePath, error)) {
        std::fprintf(stderr, "qx742-sim: %s\n", error.c_str());
        close(slave);
        close(master);
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    qxsim::SteadyClock clock;
    qxsim::SimController sim(clock, options);
    if (log) {
        sim.SetLogSink([log](char dir, const std::string& text) {
            std::fprintf(log, "%s %c %s\n", WallStamp().c_str(), dir, text.c_str());
        });
        std::fprintf(log, "%s # serving on %s\n", WallStamp().c_str(), slavePath.c_str());
    }

    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    FlowControl flow(slave);
    LinkWatch link(slavePath);
    std::string pending;  // taken from the controller, not yet accepted by the pty
    std::vector<char> buf(kIoChunk);
    while (!gStop) {
        // The controller takes no more than the line carries: what it leaves unread fills the
        // pseudo-terminal, and past that its flow control stops the tool's output.
        const size_t room = std::min(sim.InputRoom(), kIoChunk);
        // While the pty holds back our output, POLLOUT wakes us; nothing else is urgent then.
        int timeout = kMaxPollMs;
        const int64_t due = sim.NextDueMs();
        if (pending.empty() && due >= 0) {
            timeout = static_cast<int>(std::clamp<int64_t>(due - clock.NowMs(), 0, kMaxPollMs));
        }
        pollfd pfd[2] = {
            {master, static_cast<short>((room > 0 ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT)), 0},
            {link.Fd(), POLLIN, 0}};
        const int ready = poll(pfd, link.Fd() >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (pfd[1].revents & POLLIN)) {
            link.Read([&sim] { sim.LinkOpened(); }, [&sim] { sim.LinkClosed(); });
        }
        if (ready > 0 && room > 0 && (pfd[0].revents & POLLIN)) {
            const ssize_t n = read(master, buf.data(), room);
            if (n > 0) sim.Receive(std::string(buf.data(), static_cast<size_t>(n)));
        }
        sim.Tick();
        if (options.baud > 0 || options.faults.hold) {
            int unread = 0;
            if (ioctl(master, FIONREAD, &unread) != 0) unread = 0;
            if (sim.HoldingLine() || unread >= kFlowStopBytes) {
                flow.Set(true);
            } else if (unread <= kFlowStartBytes) {
                flow.Set(false);
            }
        }
        if (pending.empty()) pending = sim.TakeOutput(kIoChunk);
        if (!pending.empty()) {
            const ssize_t n = write(master, pending.data(), pending.size());
            if (n > 0) pending.erase(0, static_cast<size_t>(n));
        }
        if (sim.Dropped() && pending.empty()) break;
    }
    flow.Set(false);

    sim.FlushTranscript();
    const bool dropped = sim.Dropped();
    if (dropped) {
        // Closing the master discards what the tool has not read yet: give it a moment first.
        for (int waited = 0; waited < kDropDrainMs && !gStop; waited += 10) {
            int unread = 0;
            // The pty hands written bytes on a little later: look only after they have settled.
            if (waited >= kDropSettleMs && (ioctl(slave, FIONREAD, &unread) != 0 || unread == 0)) break;
            usleep(10000);
        }
    }
    close(master);
    close(slave);
    RemoveLink(options.linkPath, slavePath);
    if (log) {
        std::fprintf(log, "%s # %s\n", WallStamp().c_str(),
                     dropped ? "connection dropped; stopped" : "stopped");
        std::fclose(log);
    }
    return 0;
}
