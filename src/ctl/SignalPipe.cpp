/*
 * Turns SIGINT, SIGTERM and SIGHUP into Qt events with a self-pipe. The handler writes the
 * signal's number as one byte into a non-blocking pipe. A QSocketNotifier on the read end calls
 * Drain in the event loop, which counts the bytes, keeps the first signal number and emits
 * Received for each byte. The destructor restores the previous handlers before it closes the pipe.
 */
#include "ctl/SignalPipe.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#ifdef Q_OS_UNIX
// File-wide because a signal handler can reach no object; -1 marks that no pipe is open.
int gPipe[2] = {-1, -1};
struct sigaction gOldInt {};
struct sigaction gOldTerm {};
struct sigaction gOldHup {};

extern "C" void OnSignal(int signalNumber) {
    // write may change errno, and the interrupted code may still be reading it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds enough to wake the reader.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}
#endif

}  // namespace

SignalPipe::SignalPipe(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    // On failure no notifier and no handlers are set, so the three signals keep their previous
    // action.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    mNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, &SignalPipe::Drain);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by one of these signals are restarted rather than failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &gOldInt);
    ::sigaction(SIGTERM, &action, &gOldTerm);
    // A dropped terminal or ssh session: the run and the axes still stop first.
    ::sigaction(SIGHUP, &action, &gOldHup);
#endif
}

SignalPipe::~SignalPipe() {
#ifdef Q_OS_UNIX
    if (gPipe[0] < 0) return;
    ::sigaction(SIGINT, &gOldInt, nullptr);
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGHUP, &gOldHup, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    mNotifier.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
#endif
}

void SignalPipe::Drain() {
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop stops once the pipe is empty; no signal number is
    // 0, so mFirst == 0 means none yet.
    while (::read(gPipe[0], &byte, 1) == 1) {
        ++mCount;
        if (mFirst == 0) mFirst = byte;
        emit Received(byte);
    }
#endif
}
