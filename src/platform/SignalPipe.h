#pragma once

#include <QList>
#include <QObject>
#include <memory>

class QSocketNotifier;

// Turns signals that end a program (by default SIGINT and SIGTERM) into a Qt signal of the event
// loop (the self-pipe pattern): the handler only writes the signal's number into a pipe; a socket
// notifier reads it when events run, also inside the waits of a running exchange. Nothing of Qt is
// called from the handler. While one exists, those signals no longer end the program; its
// destruction puts the old handlers back. One at a time.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(QObject* parent = nullptr);
    SignalPipe(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override;

    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // The first signal received (0: none yet) and how many arrived.
    int First() const { return mFirst; }
    int Count() const { return mCount; }

    // SIGINT, SIGTERM and, where there is one, SIGHUP (a logout, a shutdown, a kill).
    static QList<int> EndingSignals();

signals:
    void Received(int signalNumber);

private:
    void Drain();

    std::unique_ptr<QSocketNotifier> mNotifier;
    QList<int> mSignals;
    int mFirst = 0;
    int mCount = 0;
};
