// qx742-sim: serves the simulated controller on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

    std::string pending;  // taken from the controller, not yet accepted by the pty
    std::vector<char> buf(kIoChunk);
    while (!gStop) {
        // While the pty holds back our output, POLLOUT wakes us; nothing else is urgent then.
        int timeout = kMaxPollMs;
        const int64_t due = sim.NextDueMs();
        if (pending.empty() && due >= 0) {
            timeout = static_cast<int>(std::clamp<int64_t>(due - clock.NowMs(), 0, kMaxPollMs));
        }
        pollfd pfd{master, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        const int ready = poll(&pfd, 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = read(master, buf.data(), buf.size());
            if (n > 0) sim.Receive(std::string(buf.data(), static_cast<size_t>(n)));
        }
        sim.Tick();
        if (pending.empty()) pending = sim.TakeOutput(kIoChunk);
        if (!pending.empty()) {
            const ssize_t n = write(master, pending.data(), pending.size());
            if (n > 0) pending.erase(0, static_cast<size_t>(n));
        }
        if (sim.Dropped() && pending.empty()) break;
    }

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
