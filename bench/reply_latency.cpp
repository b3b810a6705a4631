// Median round trip of IsBusy against the unpaced simulator, measured against the same query and
// reply made by a bare blocking write/read loop on the same pseudo-terminal in the same run.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "line_bench.h"
#include "serial/ModMsComm.h"

namespace {
constexpr int kQueries = 1000;
constexpr int kWarmUp = 20;
const char kQuery[] = "!:\r\n";

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One query and its reply line with plain blocking calls; false on a read or write failure.
bool BareExchange(int fd) {
    const ssize_t len = sizeof kQuery - 1;
    if (write(fd, kQuery, len) != len) return false;
    std::string reply;
    char buf[64];
    while (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        reply.append(buf, static_cast<size_t>(n));
    }
    return reply[0] == 'R';
}

// The baseline: the link opened raw and blocking, no framework in between.
bool BareMedian(const QString& path, double& median) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    bool ok = true;
    for (int i = 0; i < kWarmUp && ok; ++i)
        ok = BareExchange(fd);
    std::vector<double> times;
    for (int i = 0; i < kQueries && ok; ++i) {
        const auto t0 = Clock::now();
        ok = BareExchange(fd);
        times.push_back(MicrosSince(t0));
    }
    close(fd);
    if (ok) median = Median(times);
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig;
    if (!bench::Connect(rig, "reply_latency")) return 1;

    for (int i = 0; i < kWarmUp; ++i)
        rig.dev->IsBusy();
    std::vector<double> times;
    for (int i = 0; i < kQueries; ++i) {
        const auto t0 = Clock::now();
        const bool busy = rig.dev->IsBusy();
        times.push_back(MicrosSince(t0));
        if (busy || CommError != 0) {
            std::fprintf(stderr, "reply_latency: query %d failed (busy %d, CommError %d)\n", i, busy,
                         CommError);
            return 1;
        }
    }
    const double tool = Median(times);

    ClosePort(rig.dev->COMObj());
    double bare = 0;
    if (!BareMedian(rig.LinkPath(), bare)) {
        std::fprintf(stderr, "reply_latency: the bare loop on %s failed\n", qPrintable(rig.LinkPath()));
        return 1;
    }
    bench::PrintFigure("reply_latency", tool, "us", bare);
    return 0;
}
