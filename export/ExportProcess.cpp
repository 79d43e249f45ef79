#include "export/ExportProcess.h"

#include "export/ShowExporter.h"
#include "export/draw/FrameRenderer.h"
#include "export/draw/FrameWorker.h"
#include "export/draw/SharedFrames.h"
#include "show/DataFolder.h"
#include "show/InterruptSignals.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler s_previousHandler = nullptr;

// Two warnings that say nothing about an export: the show is an OpenGL widget
// that is never shown (it draws on the export's own context), and a run
// without a session has no runtime folder, which the export never uses.
void dropIdleWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && (message == QLatin1String("QOpenGLWidget is not supported on this platform.")
            || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    s_previousHandler(type, context, message);
}

// Offscreen needs no display; without GLX it never even looks for X.
void useOffscreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    s_previousHandler = qInstallMessageHandler(dropIdleWarnings);
}

// A whole number from 0 up, all of the text.
bool readNumber(const char* text, int* number)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1000000)
        return false;
    *number = int(value);
    return true;
}

} // namespace

bool ExportProcess::isWorker(int argc, char** argv, int* descriptor, int* index)
{
    return argc == 4 && std::strcmp(argv[1], "--export-worker") == 0 && readNumber(argv[2], descriptor)
        && readNumber(argv[3], index);
}

int ExportProcess::runWorker(int& argc, char** argv, int descriptor, int index,
                             const FrameRenderer::DrawHook& drawHook)
{
    SharedFrames shared;
    QString error;
    if (!shared.attach(descriptor, &error)) {
        std::fprintf(stderr, "kalmorix-render: %s\n", qPrintable(error));
        return 2;
    }
    useOffscreen();
    QApplication app(argc, argv);
    FrameWorker worker(&shared, index);
    worker.setDrawHook(drawHook);
    const int status = worker.run();
    qInstallMessageHandler(s_previousHandler);
    return status;
}

int ExportProcess::run(int& argc, char** argv, const ExportSettings& given)
{
    useOffscreen();
    QApplication app(argc, argv);
    ExportSettings settings = given;
    settings.workerProgram = QCoreApplication::applicationFilePath();
    QString programDir = QCoreApplication::applicationDirPath();
    if (!settings.programDirFromHere.isEmpty())
        programDir = QDir::cleanPath(QDir(programDir).filePath(settings.programDirFromHere));
    int status = 0;
    {
        FrameRenderer renderer(DataFolder::locate(settings.dataDir, QDir::currentPath(), programDir));
        ShowExporter exporter(&renderer);
        status = exporter.run(settings);
    }
    qInstallMessageHandler(s_previousHandler);
    // Interrupted: the temporary file is gone; end by the same signal so a
    // shell's loop stops as it would for any other program.
    const int signal = InterruptSignals::signalNumber();
    if (signal != 0 && status == InterruptSignals::statusFor(signal))
        InterruptSignals::endBySignal(signal);
    return status;
}
