#pragma once

// Shared pieces of the parser fuzz targets: one headless application for the whole run, a
// resource window whose port slots are in-memory ports, a scratch folder, and the input as the
// bytes of a file or of the wire.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/MemorySerialPort.h"
#include "serial/frmResource.h"

namespace fuzz {

// Created on the first input and kept to the end of the process (never torn down between inputs:
// what one input leaves behind is part of what the next one meets, as in the running tool).
struct Env {
    QApplication* app = nullptr;
    frmResource* resource = nullptr;
    QTemporaryDir* dir = nullptr;

    static Env& Get() {
        static Env* env = [] {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz";
            static char* argv[] = {name, nullptr};
            auto* e = new Env;
            e->app = new QApplication(argc, argv);
            e->resource = new frmResource([](int comPort) { return new MemorySerialPort(comPort); });
            e->dir = new QTemporaryDir;
            if (!e->dir->isValid()) std::abort();
            return e;
        }();
        return *env;
    }

    MemorySerialPort* Port(int comPort) const {
        return static_cast<MemorySerialPort*>(resource->PortSlot(comPort - 1));
    }

    // Writes the input to a file of the scratch folder and answers its path.
    QString WriteFile(const QString& name, const QByteArray& bytes) const {
        const QString path = QDir(dir->path()).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
        return path;
    }
};

inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace fuzz
