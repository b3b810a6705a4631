/*
 * Installs a handler for the chosen signals that writes each signal's number as one byte into a
 * process-wide non-blocking pipe, and reads that pipe back in the event loop through a socket
 * notifier, emitting Received once per byte. The pipe and the saved old actions are shared
 * globals, so only one instance takes effect: a second one finds the pipe open and installs
 * nothing. The destructor restores the saved actions and closes the pipe.
 */
#include "platform/SignalPipe.h"

#include <QSocketNotifier>
#include <csignal>
#include <map>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef Q_OS_UNIX
int gPipe[2] = {-1, -1};
std::map<int, struct sigaction> gOld;

extern "C" void OnSignal(int signalNumber) {
    // errno is saved and restored because write may change it while the interrupted code still
    // relies on it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds enough to wake the reader.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}
#endif

}  // namespace

QList<int> SignalPipe::EndingSignals() {
#ifdef SIGHUP
    return {SIGINT, SIGTERM, SIGHUP};
#else
    return {SIGINT, SIGTERM};
#endif
}

SignalPipe::SignalPipe(QObject* parent) : SignalPipe(QList<int>{SIGINT, SIGTERM}, parent) {}

SignalPipe::SignalPipe(const QList<int>& signalNumbers, QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    mSignals = signalNumbers;
    mNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, &SignalPipe::Drain);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : mSignals)
        ::sigaction(s, &action, &gOld[s]);
#else
    Q_UNUSED(signalNumbers);
#endif
}

SignalPipe::~SignalPipe() {
#ifdef Q_OS_UNIX
    if (!mNotifier) return;
    for (int s : mSignals)
        ::sigaction(s, &gOld[s], nullptr);
    gOld.clear();
    mNotifier.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
#endif
}

void SignalPipe::Drain() {
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
        ++mCount;
        if (mFirst == 0) mFirst = byte;
        emit Received(byte);
    }
#endif
}
