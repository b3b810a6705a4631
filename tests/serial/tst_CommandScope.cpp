// The deferred quit: a close request while a command waits runs the shutdown once, from the event
// loop, after the last scope has ended; and a wait of the line layer unwinds at once when it comes.

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "platform/MemorySerialPort.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"

class tst_CommandScope : public QObject {
    Q_OBJECT

    int shutdowns = 0;
    int depthAtShutdown = -1;
    std::function<void()> Shutdown() {
        return [this] {
            ++shutdowns;
            depthAtShutdown = CommandScope::Depth();
        };
    }

private slots:
    void init() {
        ResetQuitState();
        CancelRequested = false;
        shutdowns = 0;
        depthAtShutdown = -1;
    }

    void withoutACommandTheShutdownRunsAtOnce() {
        RequestQuit(Shutdown());
        QCOMPARE(shutdowns, 1);
        QVERIFY(!QuitPending());
        QVERIFY(!CancelRequested);
        RequestQuit(Shutdown());  // once only
        QCOMPARE(shutdowns, 1);
    }

    void duringACommandTheShutdownWaitsForTheLastScope() {
        {
            CommandScope outer;
            {
                CommandScope inner;
                RequestQuit(Shutdown());
                RequestQuit(Shutdown());
                QVERIFY(QuitPending());
                QVERIFY(CancelRequested);
                QVERIFY(StopRequested());
                // Events running inside the command do not run it.
                QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            QCOMPARE(shutdowns, 0);
        }
        // Not from the scope's own destructor (the command's frames may still be returning) ...
        QCOMPARE(shutdowns, 0);
        // ... but from the event loop, with no scope open, once.
        QTRY_COMPARE(shutdowns, 1);
        QCOMPARE(depthAtShutdown, 0);
        QCoreApplication::processEvents();
        QCOMPARE(shutdowns, 1);
        QVERIFY(!QuitPending());
    }

    void aCommandStartedBeforeTheQueuedShutdownRanKeepsItWaiting() {
        {
            CommandScope scope;
            RequestQuit(Shutdown());
        }
        // The queued shutdown fires inside the next command's wait: it must wait again.
        {
            CommandScope next;
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(shutdowns, 0);
        }
        QTRY_COMPARE(shutdowns, 1);
        QCOMPARE(depthAtShutdown, 0);
    }

    // A quit that arrives inside a line wait ends it at the next slice, not at its time-out.
    void aQuitEndsTheLineWaits_data() {
        QTest::addColumn<QString>("wait");
        QTest::newRow("read with events") << "read";
        QTest::newRow("long write") << "write";
    }

    void aQuitEndsTheLineWaits() {
        QFETCH(QString, wait);
        MemorySerialPort port(1);
        port.SetOutBufferSize(64);
        port.SetPortOpen(true);
        // Each piece takes a moment on the line, so the write has many pieces to stop between.
        port.SetResponder([](MemorySerialPort&, const QByteArray&) { QThread::msleep(2); });
        QTimer::singleShot(50, [this] { RequestQuit(Shutdown()); });
        QElapsedTimer clock;
        clock.start();
        {
            CommandScope command;
            if (wait == "read") {
                ReadLine(&port, QStringLiteral("\r\n"), 60 * kOneSecond, true);
            } else {
                SendTextWithProgress(&port, QString(64 * 2000, QLatin1Char('x')));
                QVERIFY(port.Written().size() < 64 * 2000);
            }
            QCOMPARE(CommError, 0);
            QCOMPARE(shutdowns, 0);
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(shutdowns, 1);
    }
};

QTEST_MAIN(tst_CommandScope)
#include "tst_CommandScope.moc"
