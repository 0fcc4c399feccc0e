// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one test of this test program again in a child process, for what a test cannot
// do in the shared one (quitting ends the event loop for good). The child sees one
// variable more in its environment, which tells it to act instead of launching.
#pragma once

#include "testing/HangReport.h"
#include "testing/QtWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace qtchild {

// The child's bound guards against a hang and is no measure of speed: the child starts
// a sanitizer build of the whole program (a page engine too, for some) from a disk that
// compilers beside it may be keeping busy.
inline constexpr int kBoundMs = 4 * 60 * 1000;
// A bound a child sets on its own wait, so that it says itself what never came before
// its parent cuts it.
inline constexpr int kOwnBoundMs = kBoundMs / 2;

struct Outcome {
    bool ended = false; // by itself within the bound; a child still running was killed
    bool clean = false; // ended normally with exit code 0
    QByteArray output;  // standard output and error, merged; for a child that was cut,
                        // where it was follows
    qint64 elapsedMs = 0;
};

// Starts the child without waiting for it: for a parent that acts while the child runs.
inline void StartSelf(QProcess& child, const QString& testFilter, const QString& variable, const QString& value)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    env.remove(QString::fromLatin1(hangreport::kProgramBoundVariable)); // the bound here is the child's
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + testFilter, "--gtest_brief=1"});
}

inline Outcome RunSelf(const QString& testFilter, const QString& variable, const QString& value,
                       int boundMs = kBoundMs)
{
    QProcess child;
    QElapsedTimer t;
    t.start();
    StartSelf(child, testFilter, variable, value);
    Outcome out;
    out.ended = child.waitForFinished(boundMs);
    out.elapsedMs = t.elapsed();
    if (!out.ended) {
        // Where it was: its last lines and its threads, taken before it is killed.
        out.output = child.readAll();
        const std::string stacks = hangreport::ThreadStacks(pid_t(child.processId()));
        child.kill();
        child.waitForFinished(qtwait::kHangMs);
        out.output += child.readAll();
        const QByteArray where =
            QStringLiteral("\n--- child %1 (%2=%3) cut at its bound of %4 s, still running; its last lines:\n")
                .arg(testFilter, variable, value)
                .arg(boundMs / 1000)
                .toUtf8() +
            QByteArray::fromStdString(hangreport::LastLines(out.output.toStdString(), 40)) +
            "\n--- its threads:\n" + QByteArray::fromStdString(stacks);
        out.output += where;
    } else {
        out.output = child.readAll();
    }
    out.clean = out.ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return out;
}

} // namespace qtchild
