#include "export/ExportProcess.h"

#include "export/FrameRenderer.h"
#include "export/InterruptGuard.h"
#include "export/ShowExporter.h"
#include "show/DataFolder.h"

#include <QApplication>
#include <QDir>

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

} // namespace

int ExportProcess::run(int& argc, char** argv, const ExportSettings& settings)
{
    // Offscreen needs no display; without GLX it never even looks for X.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    s_previousHandler = qInstallMessageHandler(dropIdleWarnings);
    QApplication app(argc, argv);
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
    const int signal = InterruptGuard::signalNumber();
    if (signal != 0 && status == InterruptGuard::statusFor(signal))
        InterruptGuard::endBySignal(signal);
    return status;
}
