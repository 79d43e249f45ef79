// What a test of the built program sets up around it: the tree's pictures
// with a short music under a work folder's data/, as the program looks for
// them, and a window manager on the test's display; and its checks that say
// what went wrong.
#pragma once

#include "show/ShowFiles.h"
#include "support/ChildProcess.h"
#include "support/ToolEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

// check says what went wrong, empty when nothing did; the test fails saying
// it.
#define VERIFY_NO_FAULT(check)                                                                                         \
    do {                                                                                                               \
        const QByteArray noFault_ = (check);                                                                           \
        QVERIFY2(noFault_.isEmpty(), noFault_.constData());                                                            \
    } while (false)

inline QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

// Four seconds of steps: a show that ends soon.
inline constexpr char kShortMusic[] = "/tests/sound/fixtures/steps-4s-44100-stereo.mp3";

// Fills work's data/ with the tree's pictures and the short music; says what
// could not be made, empty when all is there.
inline QByteArray makeShowData(const QDir& work)
{
    if (!work.mkpath(QStringLiteral("data")))
        return "cannot make " + work.filePath(QStringLiteral("data")).toLocal8Bit();
    const QDir source(sourceDir() + QStringLiteral("/data"));
    const QStringList images = source.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")});
    if (images.isEmpty())
        return "no pictures in " + source.path().toLocal8Bit();
    for (const QString& image : images) {
        if (!QFile::copy(source.filePath(image), work.filePath(QStringLiteral("data/") + image)))
            return "cannot copy " + source.filePath(image).toLocal8Bit();
    }
    if (!QFile::copy(sourceDir() + QLatin1String(kShortMusic),
                     work.filePath(QStringLiteral("data/") + QLatin1String(ShowFiles::kMusic))))
        return "cannot copy " + (sourceDir() + QLatin1String(kShortMusic)).toLocal8Bit();
    return {};
}

// openbox on the display the test's environment names, dying with the test;
// says why it did not start, empty when it did. Whether it has taken the
// display is the test's to wait for.
inline QByteArray startWindowManager(QProcess& windowManager)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        return "openbox is needed (scripts/install-deps installs it)";
    windowManager.setProcessEnvironment(toolEnvironment());
    dieWithTest(windowManager);
    windowManager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!windowManager.waitForStarted())
        return "openbox did not start: " + windowManager.errorString().toLocal8Bit();
    return {};
}
