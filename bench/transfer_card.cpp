// Reading a 200 KB card file with UploadPlanCF from the simulator paced at 38400 bit/s:
//   card_read_rate     bytes per second of the whole call, against the line rate
//   card_read_memory   peak resident memory above the connected, idle tool during the read
//
// The idle figure is taken after the connection and just before the read. The peak is the
// high-water mark, reset before the read where the kernel allows it, and the largest resident size
// sampled by a timer while the read lets events run.

#include <QFile>

#include "line_bench.h"
#include "serial/ModMsComm.h"

namespace {
constexpr int kCardBytes = 200 * 1024;
constexpr int kHolderNumber = 1;
constexpr double kMemoryLimitMb = 10.0;
const QByteArray kHeader = "[Plan]\r\n";

// A program file of exactly kCardBytes bytes: the section header, then program lines; the last
// line is cut where the size ends.
QByteArray CardFile() {
    QByteArray bytes = kHeader;
    for (int line = 1; bytes.size() < kCardBytes; ++line)
        bytes += QStringLiteral("%1,G01,%2.5,-%3.25,0,,,1000,\r\n")
                     .arg(line)
                     .arg(line % 1000)
                     .arg(line % 700)
                     .toLatin1();
    bytes.truncate(kCardBytes);
    return bytes;
}

QByteArray ReadFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString cardName = dir.filePath(QStringLiteral("card.csv"));
    const QString localName = dir.filePath(QStringLiteral("local.csv"));
    {
        const QByteArray card = CardFile();
        if (!dir.isValid() || !bench::WriteFile(cardName, card)) {
            std::fprintf(stderr, "card_read_rate: cannot write the card file\n");
            return 1;
        }
    }
    SimRig rig(
        {QStringLiteral("--baud"), QString::number(bench::kLineBaud), QStringLiteral("--card"), cardName});
    if (!bench::Connect(rig, "card_read_rate")) return 1;

    CancelRequested = false;
    QString text;
    const bench::Measured read =
        bench::Measure([&] { text = rig.dev->UploadPlanCF(kHolderNumber, localName); });

    const QByteArray card = ReadFile(cardName);
    if (ReadFile(localName) != card || text != QString::fromLatin1(card.mid(kHeader.size()))) {
        std::fprintf(stderr, "card_read_rate: the card file did not arrive whole (%s)\n",
                     qPrintable(rig.dev->ErrMsg()));
        return 1;
    }
    std::fprintf(stderr, "card_read_rate: %d bytes read in %.3f s\n", kCardBytes, read.seconds);
    bench::PrintLineRate("card_read_rate", kCardBytes, read.seconds);
    bench::PrintGrowth("card_read_memory", read, kMemoryLimitMb);
    return 0;
}
