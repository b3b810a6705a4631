// Bytes per second that SendText of 64 KB reaches against the simulator paced at 38400 bit/s.
//
// The simulator takes bytes off the pseudo-terminal no faster than the line carries them and
// holds the tool's output back with its flow control, so SendText returns only when all but the
// last piece or so has been taken. The figure is measured until the simulator has received
// everything: the data goes as a program block, and the reply to a version query written after
// its end mark arrives only once every byte before it was taken in. The end mark, the query and
// its reply add about 8 ms to some 17 s, which the figure keeps.

#include <chrono>

#include "line_bench.h"
#include "serial/ModMsComm.h"

namespace {
constexpr int kBaud = 38400;
constexpr double kLimitBytesPerSecond = kBaud / 10.0;
constexpr int kDataBytes = 64 * 1024;
constexpr double kReplyTimeOut = 60 * kOneSecond;  // the reply follows some 17 s of data
const QString kVersionLine = QStringLiteral("QX-742 SIMULATOR Ver1.00");

// Program lines, cut to exactly kDataBytes characters.
QString ProgramData() {
    QString text;
    for (int line = 0; text.size() < kDataBytes; ++line)
        text += QStringLiteral("G01,%1,%2,0,1000,,,,\r\n").arg(line % 1000).arg(-(line % 700));
    text.truncate(kDataBytes);
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig({QStringLiteral("--baud"), QString::number(kBaud)});
    if (!bench::Connect(rig, "send_rate")) return 1;
    ISerialPortControl* port = rig.dev->COMObj();
    const QString delimiter = rig.dev->Delimiter();
    const QString data = ProgramData();

    ClearBuffers(port);
    SendText(port, QStringLiteral("F:P1D") + delimiter);
    const auto t0 = std::chrono::steady_clock::now();
    SendText(port, data);
    const int sendError = CommError;
    const double sendReturned = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SendText(port, QString(QChar(CQX742::kEndOfBlock)) + QStringLiteral("V:") + delimiter);
    const QString reply = ReadLine(port, delimiter, kReplyTimeOut, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (sendError != 0 || reply != kVersionLine ||
        !rig.WaitTranscript(QStringLiteral("program 1 stored: %1 bytes").arg(kDataBytes), 2000)) {
        std::fprintf(stderr, "send_rate: transfer failed (CommError %d, reply \"%s\")\n", sendError,
                     qPrintable(reply));
        return 1;
    }
    std::fprintf(stderr, "send_rate: SendText returned after %.3f s, all received after %.3f s\n",
                 sendReturned, seconds);
    bench::PrintFigure("send_rate", kDataBytes / seconds, "B/s", kLimitBytesPerSecond);
    return 0;
}
