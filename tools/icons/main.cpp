// Writes the application icon into an icon theme folder, for the desktop entry of an installed
// copy: <folder>/hicolor/<n>x<n>/apps/qx742tool.png for each exported size.
//   qx742-icons <folder>
#include <QDir>
#include <QString>
#include <cstdio>

#include "serial/AppIcon.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx742-icons <folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int size : kAppIconSizes) {
        const QString folder = root.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        const QString path = QDir(folder).filePath(QStringLiteral("qx742tool.png"));
        if (!QDir().mkpath(folder) || !AppIconImage(size).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
