// SPDX-License-Identifier: GPL-3.0-or-later
// What the picture tools share: the offscreen platform, the output folder named by
// the only argument, and writing NAME.png into it.
#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <functional>

namespace arttool {

using Save = std::function<void(const QImage& image, const QString& name)>;

// Runs draw with a save into the folder. Answers 0, 1 when the folder cannot be made
// or a picture cannot be written (the others are still written), 2 for a wrong call.
inline int Run(int argc, char** argv, const char* tool, const std::function<void(const Save&)>& draw)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", tool);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    draw([&](const QImage& image, const QString& name) {
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    });
    return ok ? 0 : 1;
}

} // namespace arttool
