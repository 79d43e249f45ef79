// A month in a gallery, shortened: the program with --loop --screen RIGHT
// --audio-device hdmi on the X server it is started in (2304x1024, made into
// two RandR monitors LEFT and RIGHT here) with openbox, and a PulseAudio
// server of its own with two null sinks, speakers (the default) and hdmi,
// which moves a stream whose sink goes to the default. Every period the monitor RIGHT goes for 4 s and
// the sink hdmi for 3.5 s, as a projector switched off and on. Per pass: the
// program's resident memory, open files and threads (/proc), how long after
// their return the window was back full screen on RIGHT and the sound back
// on hdmi, where the sound was meanwhile, and the gaps between its watchdog
// keep-alives (NOTIFY_SOCKET of its own). Then the growth after the first two
// cycles, and the lowest resident size of the first and the second half of
// the passes after them. Runs from the current directory, which must hold
// data/.
//
//   exhibition_harness [--minutes M] [--period S] [--program PATH]
#include "BenchOptions.h"
#include "Median.h"
#include "XShowWindow.h"
#include "support/NotifySocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <vector>

namespace {

const QRect kLeft(0, 0, 1280, 1024);
const QRect kRight(1280, 0, 1024, 1024);
const QStringList kLeftMonitor{QStringLiteral("LEFT"), QStringLiteral("1280/338x1024/270+0+0"),
                               QStringLiteral("screen")};
const QStringList kRightMonitor{QStringLiteral("RIGHT"), QStringLiteral("1024/270x1024/270+1280+0"),
                                QStringLiteral("none")};
// As the user unit sets it: keep-alives are due every 5 s at the latest.
constexpr qint64 kWatchdogUsec = 20000000;
constexpr int kMonitorAwayMs = 4000;
constexpr int kSinkAwayMs = 3500;

// The helpers this starts die with it.
void dieWithHarness(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Runs a tool to its end; its standard output, or a null array (after one
// line on stderr unless `quiet`) when it failed.
QByteArray tool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                bool quiet = false)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!quiet)
                std::fprintf(stderr, "exhibition_harness: %s %s failed: %s\n", qPrintable(program),
                         qPrintable(arguments.join(QLatin1Char(' '))), process.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

struct ProcessFigures
{
    double rssMb = 0.0;
    int files = 0;
    int threads = 0;
};

ProcessFigures figuresOf(qint64 pid)
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && words[0] == "VmRSS:")
                figures.rssMb = words[1].toDouble() / 1024.0;
            else if (words.size() >= 2 && words[0] == "Threads:")
                figures.threads = words[1].toInt();
        }
    }
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    figures.files = int(fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    return figures;
}

struct Pass
{
    ProcessFigures figures;
    // Seconds from the return to the window full screen on RIGHT, and to the
    // sound on hdmi; negative: not by the end of the pass.
    double windowBack = -1.0;
    double soundBack = -1.0;
    // Where the program's stream was while hdmi was away ("none": nowhere).
    QString soundMeanwhile;
    double longestKeepAliveGap = 0.0;
};

class Exhibition
{
public:
    Exhibition(const QString& program, int periodMs)
        : m_program(program)
        , m_periodMs(periodMs)
    {
    }

    ~Exhibition()
    {
        if (m_show)
            stop(*m_show);
        stop(m_windowManager);
        stop(m_server);
    }

    bool setUp()
    {
        if (!m_dir.isValid() || !m_x.isOpen()) {
            std::fputs("exhibition_harness: no temporary folder or no X display\n", stderr);
            return false;
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        for (const QStringList& monitor : {kLeftMonitor, kRightMonitor}) {
            if (tool(QStringLiteral("xrandr"), QStringList{QStringLiteral("--setmonitor")} + monitor, m_env).isNull())
                return false;
        }
        dieWithHarness(m_windowManager);
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        const QDeadlineTimer wmDeadline(30000);
        while (!m_x.hasWindowManager() && !wmDeadline.hasExpired())
            QThread::msleep(50);
        if (!m_x.hasWindowManager()) {
            std::fputs("exhibition_harness: openbox did not start\n", stderr);
            return false;
        }

        // A stream whose sink goes is moved to the default one: PulseAudio 15
        // and later do it themselves (module-rescue-streams is obsolete there
        // and says so when loaded).
        dieWithHarness(m_server);
        m_server.setProcessEnvironment(m_env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error"),
                        QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=speakers")});
        const QDeadlineTimer serverDeadline(30000);
        while (tool(QStringLiteral("pactl"), {QStringLiteral("info")}, m_env, true).isNull()
               && !serverDeadline.hasExpired())
            QThread::msleep(100);
        return addSink() && !pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}).isNull();
    }

    // Starts the show and waits for its first frame on screen.
    bool startShow()
    {
        m_notify = std::make_unique<NotifySocket>(m_dir.filePath(QStringLiteral("notify")));
        QProcessEnvironment env = m_env;
        env.remove(QStringLiteral("SDL_AUDIODRIVER"));
        env.insert(QStringLiteral("NOTIFY_SOCKET"), m_notify->path());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(kWatchdogUsec));
        m_show = std::make_unique<QProcess>();
        dieWithHarness(*m_show);
        m_show->setProcessEnvironment(env);
        m_show->setProcessChannelMode(QProcess::ForwardedChannels);
        m_show->start(m_program, {QStringLiteral("--loop"), QStringLiteral("--screen"), QStringLiteral("RIGHT"),
                                  QStringLiteral("--audio-device"), QStringLiteral("hdmi")});
        if (!m_show->waitForStarted()) {
            std::fprintf(stderr, "exhibition_harness: %s does not start\n", qPrintable(m_program));
            return false;
        }
        m_pid = m_show->processId();
        const QDeadlineTimer deadline(120000);
        while (!m_ready && !deadline.hasExpired() && m_show->state() == QProcess::Running)
            listen(50);
        if (!m_ready)
            std::fputs("exhibition_harness: the show never said READY=1\n", stderr);
        return m_ready;
    }

    // One period: the monitor and the sink away and back, then the figures.
    Pass cycle()
    {
        Pass pass;
        QElapsedTimer clock;
        clock.start();
        m_longestGapNs = 0;
        tool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}, m_env);
        removeSink();
        listenUntil(clock, kSinkAwayMs / 2);
        pass.soundMeanwhile = streamSink();
        listenUntil(clock, kSinkAwayMs);
        addSink();
        const qint64 soundReturnNs = clock.nsecsElapsed();
        listenUntil(clock, kMonitorAwayMs);
        tool(QStringLiteral("xrandr"), QStringList{QStringLiteral("--setmonitor")} + kRightMonitor, m_env);
        const qint64 windowReturnNs = clock.nsecsElapsed();
        const int sampleAtMs = m_periodMs - 500;
        while (clock.elapsed() < sampleAtMs && (pass.windowBack < 0 || pass.soundBack < 0)) {
            if (pass.windowBack < 0 && windowOnRight())
                pass.windowBack = double(clock.nsecsElapsed() - windowReturnNs) * 1e-9;
            if (pass.soundBack < 0 && streamSink() == QLatin1String("hdmi"))
                pass.soundBack = double(clock.nsecsElapsed() - soundReturnNs) * 1e-9;
            listen(100);
        }
        listenUntil(clock, sampleAtMs);
        pass.figures = figuresOf(m_pid);
        listenUntil(clock, m_periodMs);
        pass.longestKeepAliveGap = double(m_longestGapNs) * 1e-9;
        return pass;
    }

    bool showRuns() const { return m_show && m_show->state() == QProcess::Running; }
    qint64 pid() const { return m_pid; }
    const std::vector<double>& keepAliveGaps() const { return m_gaps; }
    int stoppingCount() const { return m_stopping; }

    // Ends the show as systemd would (SIGTERM); true when it said STOPPING=1
    // and ended with status 0.
    bool stopShow()
    {
        ::kill(pid_t(m_pid), SIGTERM);
        const QDeadlineTimer deadline(30000);
        while (m_show->state() == QProcess::Running && !deadline.hasExpired()) {
            m_show->waitForFinished(20);
            listen(0);
        }
        listen(0);
        return m_show->state() == QProcess::NotRunning && m_show->exitStatus() == QProcess::NormalExit
            && m_show->exitCode() == 0 && m_stopping == 1;
    }

private:
    QByteArray pactl(const QStringList& arguments) { return tool(QStringLiteral("pactl"), arguments, m_env); }

    bool addSink()
    {
        const QByteArray index = pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=hdmi")});
        m_hdmiModule = index.trimmed();
        return !m_hdmiModule.isEmpty();
    }

    void removeSink()
    {
        if (!m_hdmiModule.isEmpty())
            pactl({QStringLiteral("unload-module"), QString::fromLatin1(m_hdmiModule)});
        m_hdmiModule.clear();
    }

    // The sink the show's stream plays on; "none" when it has none.
    QString streamSink()
    {
        QHash<QString, QString> sinkNames;
        const QByteArray sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        for (const QByteArray& line : sinks.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 2)
                sinkNames.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
        }
        QString sink;
        QString found = QStringLiteral("none");
        static const QRegularExpression sinkLine(QStringLiteral("^\\s*Sink: (\\d+)$"));
        static const QRegularExpression pidLine(QStringLiteral("^\\s*application\\.process\\.id = \"(\\d+)\"$"));
        for (const QByteArray& raw : pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith(QLatin1String("Sink Input #")))
                sink.clear();
            const QRegularExpressionMatch sinkMatch = sinkLine.match(line);
            if (sinkMatch.hasMatch())
                sink = sinkMatch.captured(1);
            const QRegularExpressionMatch pidMatch = pidLine.match(line);
            if (pidMatch.hasMatch() && pidMatch.captured(1).toLongLong() == m_pid)
                found = sinkNames.value(sink, QStringLiteral("sink ") + sink);
        }
        return found;
    }

    bool windowOnRight()
    {
        const unsigned long window = m_x.find(m_pid, "KALMORIX");
        return window && m_x.geometry(window) == kRight;
    }

    // Reads the notifications for `ms` milliseconds.
    void listen(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        do {
            for (const NotifySocket::Message& message : m_notify->read()) {
                if (message.text == "READY=1")
                    m_ready = true;
                else if (message.text == "STOPPING=1")
                    ++m_stopping;
                else if (message.text == "WATCHDOG=1") {
                    if (m_lastKeepAliveNs > 0) {
                        const qint64 gap = message.atNs - m_lastKeepAliveNs;
                        m_gaps.push_back(double(gap) * 1e-9);
                        m_longestGapNs = qMax(m_longestGapNs, gap);
                    }
                    m_lastKeepAliveNs = message.atNs;
                }
            }
            if (waited.elapsed() < ms)
                QThread::msleep(10);
        } while (waited.elapsed() < ms);
    }

    void listenUntil(const QElapsedTimer& clock, int ms) { listen(int(qMax<qint64>(0, ms - clock.elapsed()))); }

    QString m_program;
    int m_periodMs = 60000;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    XShowWindow m_x;
    QProcess m_windowManager;
    QProcess m_server;
    std::unique_ptr<QProcess> m_show;
    std::unique_ptr<NotifySocket> m_notify;
    qint64 m_pid = 0;
    QByteArray m_hdmiModule;
    bool m_ready = false;
    int m_stopping = 0;
    qint64 m_lastKeepAliveNs = 0;
    qint64 m_longestGapNs = 0;
    std::vector<double> m_gaps;
};

QString seconds(double value)
{
    return value < 0 ? QStringLiteral("no") : QString::number(value, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchOptions options(argc, argv, {"minutes", "period", "program"});
    const double minutes = options.number("minutes", 3.0);
    const int periodMs = int(qMax(10.0, options.number("period", 60.0)) * 1000.0);
    const QString program = options.text("program", QCoreApplication::applicationDirPath()
                                                        + QStringLiteral("/../../programs/kalmorix"));
    const int cycles = qMax(3, int(minutes * 60000.0 / periodMs));

    Exhibition exhibition(program, periodMs);
    if (!exhibition.setUp() || !exhibition.startShow())
        return 1;
    // Settled first: the start-up's allocations are not a leak.
    QThread::msleep(5000);
    const ProcessFigures start = figuresOf(exhibition.pid());
    std::printf("program %s, %d cycles of %d s (RIGHT away %.1f s, hdmi away %.1f s)\n", qPrintable(program), cycles,
                periodMs / 1000, kMonitorAwayMs / 1000.0, kSinkAwayMs / 1000.0);
    std::printf("%5s %9s %6s %8s %12s %11s %15s %12s\n", "pass", "rss MB", "files", "threads", "window back",
                "sound back", "sound meanwhile", "longest gap");
    std::printf("%5s %9.1f %6d %8d %12s %11s %15s %12s\n", "start", start.rssMb, start.files, start.threads, "-", "-",
                "-", "-");
    std::vector<Pass> passes;
    for (int i = 0; i < cycles && exhibition.showRuns(); ++i) {
        const Pass pass = exhibition.cycle();
        passes.push_back(pass);
        std::printf("%5d %9.1f %6d %8d %12s %11s %15s %11.2fs\n", i + 1, pass.figures.rssMb, pass.figures.files,
                    pass.figures.threads, qPrintable(seconds(pass.windowBack)), qPrintable(seconds(pass.soundBack)),
                    qPrintable(pass.soundMeanwhile), pass.longestKeepAliveGap);
        std::fflush(stdout);
    }
    if (!exhibition.showRuns()) {
        std::fputs("exhibition_harness: the show ended during the run\n", stderr);
        return 1;
    }
    const bool stopped = exhibition.stopShow();

    // "Back" is counted in seconds from the monitor's and the sink's return.
    std::vector<double> windowTimes;
    std::vector<double> soundTimes;
    for (const Pass& pass : passes) {
        if (pass.windowBack >= 0)
            windowTimes.push_back(pass.windowBack);
        if (pass.soundBack >= 0)
            soundTimes.push_back(pass.soundBack);
    }
    const auto backLine = [&passes](const char* what, const std::vector<double>& times) {
        std::printf("%s: %zu of %zu passes", what, times.size(), passes.size());
        if (!times.empty())
            std::printf(" (median %.1f s, longest %.1f s after it returned)", median(times),
                        *std::max_element(times.begin(), times.end()));
        std::printf("\n");
    };
    backLine("window back full screen on RIGHT", windowTimes);
    backLine("sound back on hdmi", soundTimes);
    if (passes.size() > 2) {
        const ProcessFigures& second = passes[1].figures;
        const ProcessFigures& last = passes.back().figures;
        std::printf("growth after the first two cycles (%zu more): rss %+.2f MB (goal: within 2 MB), files %+d, "
                    "threads %+d (goal: flat)\n",
                    passes.size() - 2, last.rssMb - second.rssMb, last.files - second.files,
                    last.threads - second.threads);
    }
    if (passes.size() > 3) {
        // The resident size rides a band of some ten megabytes from pass to
        // pass, so one sample against another says little; a leak lifts the
        // band's floor.
        const std::size_t half = 2 + (passes.size() - 2) / 2;
        const auto lowest = [&passes](std::size_t from, std::size_t to) {
            double mb = passes[from].figures.rssMb;
            for (std::size_t i = from; i < to; ++i)
                mb = std::min(mb, passes[i].figures.rssMb);
            return mb;
        };
        const double early = lowest(2, half);
        const double late = lowest(half, passes.size());
        std::printf("lowest rss, passes 3-%zu against %zu-%zu: %.1f MB and %.1f MB (%+.2f MB)\n", half, half + 1,
                    passes.size(), early, late, late - early);
    }
    const std::vector<double>& gaps = exhibition.keepAliveGaps();
    std::printf("watchdog keep-alives: %zu gaps, median %.2f s, longest %.2f s (due every %.1f s at the latest)\n",
                gaps.size(), median(gaps), gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()),
                double(kWatchdogUsec) * 1e-6 / 4.0);
    std::printf("SIGTERM: %s\n", stopped ? "STOPPING=1 and status 0" : "no STOPPING=1, or not status 0");
    return 0;
}
