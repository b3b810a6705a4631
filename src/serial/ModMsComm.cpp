#include "serial/ModMsComm.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/System.h"
#include "serial/CommandScope.h"
#include "serial/TimeValue.h"
#include "serial/frmCommTransfer.h"

int CommError = 0;
bool CancelRequested = false;

namespace {

int gWriteTimeoutMs = kWriteTimeoutMs;
QString gOpenPortFailure;

const QString kWriteCaption = QStringLiteral("プログラムの書き込み");
const QString kWriteStatus = QStringLiteral("プログラムの書き込み中...");

QStringList Pieces(const QString& text, int size) {
    size = std::max(size, 1);
    QStringList pieces;
    if (text.size() <= size) {
        pieces << text;
        return pieces;
    }
    for (int at = 0; at < text.size(); at += size)
        pieces << text.mid(at, size);
    return pieces;
}

// Writes one piece and waits until the output buffer is empty; false on the write time-out.
// The wait lets no events run.
bool WritePiece(ISerialPortControl* port, const QString& piece) {
    port->Output(piece);
    const qint64 deadline = Sys::MonotonicMs() + gWriteTimeoutMs;
    while (port->OutBufferCount() > 0) {
        const qint64 now = Sys::MonotonicMs();
        if (now > deadline) return false;
        port->WaitForOutputDrained(static_cast<int>(std::min<qint64>(kPollSliceMs, deadline - now + 1)));
    }
    return true;
}

}  // namespace

int WriteTimeoutMs() {
    return gWriteTimeoutMs;
}

void SetWriteTimeoutMs(int ms) {
    gWriteTimeoutMs = ms > 0 ? ms : kWriteTimeoutMs;
}

bool OpenPort(ISerialPortControl* port, int vCOMSpeed, const QString& vParity, short vDatabit,
              double vStopbit, int vHandshaking) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (port->PortOpen()) port->SetPortOpen(false);
        port->SetOutBufferSize(kOpenOutBufferSize);
        port->SetSettings(QStringLiteral("%1,%2,%3,%4")
                              .arg(vCOMSpeed)
                              .arg(vParity)
                              .arg(vDatabit)
                              .arg(QLocale::c().toString(vStopbit, 'f', QLocale::FloatingPointShortest)));
        port->SetHandshaking(vHandshaking);
        port->SetInputLen(0);
        if (!port->PortOpen()) port->SetPortOpen(true);
        CommError = 0;
        gOpenPortFailure.clear();
        return true;
    } catch (const AppError& e) {
        CommError = e.Number();
        gOpenPortFailure = e.Description();
        return false;
    }
}

QString OpenPortFailure() {
    return gOpenPortFailure;
}

void ClosePort(ISerialPortControl* port) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (port->PortOpen()) {
            if (port->InBufferCount() > 0) port->Input();
            port->SetPortOpen(false);
        }
        CommError = 0;
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

void ClearBuffers(ISerialPortControl* port) {
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        if (port->InBufferCount() > 0) port->Input();
        if (port->OutBufferCount() > 0) port->ClearOutBuffer();
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

void SendText(ISerialPortControl* port, const QString& text) {
    // Events run after each piece: whoever called us is still on the stack.
    CommandScope scope;
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        for (const QString& piece : Pieces(text, port->OutBufferSize())) {
            if (!WritePiece(port, piece)) {
                CommError = -1;
                return;
            }
            CommError = 0;
            Sys::DoEvents();
        }
    } catch (const AppError& e) {
        CommError = e.Number();
    }
}

void SendTextWithProgress(ISerialPortControl* port, const QString& text) {
    CommandScope scope;
    std::unique_ptr<frmCommTransfer> dialog;
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        const QStringList pieces = Pieces(text, port->OutBufferSize());
        if (pieces.size() >= kProgressMinPieces) {
            CancelRequested = false;
            dialog = std::make_unique<frmCommTransfer>(frmCommTransfer::DefaultOwner());
            dialog->setWindowTitle(kWriteCaption);
            dialog->prgStatus->setRange(0, static_cast<int>(pieces.size()));
            dialog->prgStatus->setValue(0);
            dialog->lblStatus->setText(kWriteStatus);
            dialog->show();
            dialog->repaint();
        }
        int written = 0;
        for (const QString& piece : pieces) {
            if (!WritePiece(port, piece)) {
                CommError = -1;
                break;
            }
            CommError = 0;
            ++written;
            if (dialog) dialog->prgStatus->setValue(written);
            Sys::DoEvents();
            if (StopRequested()) break;
        }
    } catch (const AppError& e) {
        CommError = e.Number();
    }
    if (dialog) {
        if (dialog->isVisible()) dialog->close();
        dialog.reset();
        CancelRequested = false;
    }
}

QString ReadLine(ISerialPortControl* port, const QString& terminator, double timeOut, bool eventsAllowed) {
    CommandScope scope;
    try {
        if (!port) throw AppError(ErrNo::ObjectNotSet);
        CommError = 0;
        QString collected;
        const qint64 timeOutMs = TimeValueToMs(timeOut);
        qint64 deadline = Sys::MonotonicMs() + timeOutMs;
        int polls = 0;
        qint64 lastEvents = Sys::MonotonicMs();
        for (;;) {
            if (port->InBufferCount() > 0) {
                collected += port->Input();
                const int at = collected.indexOf(terminator);
                if (at >= 0) {
                    if (collected.endsWith(terminator))
                        return collected.left(collected.size() - terminator.size());
                    collected.remove(0, at + terminator.size());
                }
                deadline = Sys::MonotonicMs() + timeOutMs;
            }
            qint64 now = Sys::MonotonicMs();
            if (now > deadline) {
                CommError = -1;
                return collected;
            }
            if (eventsAllowed) {
                // The poll count alone would stretch between events with sleeping polls.
                if (++polls > kEventPolls || now - lastEvents >= kEventIntervalMs) {
                    polls = 0;
                    Sys::DoEvents();
                    lastEvents = now = Sys::MonotonicMs();
                    if (StopRequested()) return collected;
                }
            }
            qint64 slice = std::min<qint64>(kPollSliceMs, deadline - now + 1);
            if (eventsAllowed)
                slice = std::min<qint64>(slice, std::max<qint64>(lastEvents + kEventIntervalMs - now, 1));
            port->WaitForInput(static_cast<int>(std::max<qint64>(slice, 1)));
        }
    } catch (const AppError& e) {
        CommError = e.Number();
        return QString();
    }
}
