// qx742ctl: the controller from scripts. No window is ever made: it runs without a display.
#include <QCoreApplication>
#include <cstdio>

#include "ctl/CtlArguments.h"
#include "ctl/CtlSession.h"

namespace {
// Encodes the text in the local 8-bit encoding; no newline is added.
void Write(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx742ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QX742_VERSION));

    Ctl::Arguments arguments;
    QString error;
    // mid(1) drops the program name; a command line that cannot be parsed is answered before any
    // port is touched.
    if (!Ctl::Parse(QCoreApplication::arguments().mid(1), &arguments, &error)) {
        CtlSession::AnswerUsage(QCoreApplication::arguments().mid(1), error);
        return Ctl::kExitUsage;
    }
    // Help and version never open the controller's port.
    if (arguments.help) {
        Write(stdout, Ctl::HelpText());
        return Ctl::kExitOk;
    }
    if (arguments.version) {
        Write(stdout,
              QStringLiteral("qx742ctl ") + QCoreApplication::applicationVersion() + QStringLiteral("\n"));
        return Ctl::kExitOk;
    }
    // The session handles the signals from its construction until it is destroyed at the return.
    CtlSession session(arguments);
    return session.Run();
}
