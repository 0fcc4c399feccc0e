// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one test of this test program again in a child process, for what a test cannot
// do in the shared one (quitting ends the event loop for good). The child sees one
// variable more in its environment, which tells it to act instead of launching.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace qtchild {

struct Outcome {
    bool ended = false; // by itself within the bound; a child still running was killed
    bool clean = false; // ended normally with exit code 0
    QByteArray output;  // standard output and error, merged
    qint64 elapsedMs = 0;
};

inline Outcome RunSelf(const QString& testFilter, const QString& variable, const QString& value, int boundMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + testFilter, "--gtest_brief=1"});
    Outcome out;
    out.ended = child.waitForFinished(boundMs);
    out.elapsedMs = t.elapsed();
    if (!out.ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    out.clean = out.ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    out.output = child.readAll();
    return out;
}

} // namespace qtchild
