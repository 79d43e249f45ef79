#include "programs/ShowStartup.h"

#include "desktop/awake/DisplayAwake.h"
#include "desktop/mpris/MprisService.h"
#include "desktop/service/HeapTrim.h"
#include "desktop/service/ServiceNotifier.h"
#include "programs/DisplayCheck.h"
#include "programs/QuitOnSignal.h"
#include "show/DataFolder.h"
#include "show/Gorvak.h"
#include "show/QuitRequest.h"
#include "show/ShowFiles.h"
#include "show/SyncClock.h"
#include "show/SyncFollower.h"
#include "show/Transport.h"
#include "sound/Mp3Decoder.h"
#include "sound/fsound.h"
#include "stage/PointerHider.h"
#include "stage/ScreenKeeper.h"

#include <QApplication>
#include <QDir>
#include <QOpenGLWidget>
#include <QScreen>

#include <cstdio>
#include <memory>

namespace {

// A screen by its name, or by its index in QGuiApplication::screens().
QScreen* findScreen(const QString& nameOrIndex)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->name() == nameOrIndex)
            return screen;
    }
    bool isIndex = false;
    const int index = nameOrIndex.toInt(&isIndex);
    return isIndex && index >= 0 && index < screens.size() ? screens[index] : nullptr;
}

QString missingScreenLine(const QString& asked)
{
    QStringList there;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i)
        there << QStringLiteral("%1 '%2'").arg(i).arg(screens[i]->name());
    return QStringLiteral("kalmorix: --screen: no screen '%1' (the screens: %2)\n")
        .arg(asked, there.isEmpty() ? QStringLiteral("none") : there.join(QStringLiteral(", ")));
}

// Makes the sound layer play on the output named `name`; false, after one
// line naming those there are, when it is not there. With no output at all
// there is nothing to choose: true, and the sound's start fails as usual.
bool chooseSoundOutput(const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    QStringList there;
    const int count = FSOUND_GetNumDrivers();
    // No output at all: the start of the sound says so, as without the option.
    if (count == 0)
        return true;
    for (int id = 0; id < count; ++id) {
        const char* driver = FSOUND_GetDriverName(id);
        if (wanted == driver)
            return FSOUND_SetDriver(id) != 0;
        there << QStringLiteral("'%1'").arg(QString::fromUtf8(driver));
    }
    std::fputs(qPrintable(QStringLiteral("kalmorix: --audio-device: no output '%1' (the outputs: %2)\n")
                              .arg(name, there.isEmpty() ? QStringLiteral("none") : there.join(QStringLiteral(", ")))),
               stderr);
    return false;
}

// The music's length in seconds from its decoded samples (the same on every
// machine); 0 when it cannot be read, which the show's start then says.
double musicLength(const QString& dataDir)
{
    const QByteArray path = QDir(dataDir).filePath(QString::fromLatin1(ShowFiles::kMusic)).toLocal8Bit();
    const int64_t frames = Mp3Decoder::lengthOf(path.constData());
    return frames > 0 ? double(frames) / double(Mp3Decoder::kRate) : 0.0;
}

// --sync's lines at start: the clock's discipline, and a show that has not
// begun yet or is over. False when the show is over: nothing to play.
bool saySync(const SyncClock::Moment& moment, const ShowStartup::Settings& settings, double length)
{
    if (moment.phase == SyncClock::Phase::After) {
        std::fprintf(stderr, "kalmorix: --sync: the show ended at %s; nothing to play\n",
                     SyncClock::utcText(settings.syncEpoch + length).c_str());
        return false;
    }
    const SyncClock::Discipline discipline = SyncClock::discipline();
    if (!discipline.synchronised)
        std::fputs("kalmorix: --sync: the system clock is not synchronised (adjtimex); other machines may not be in "
                   "step\n",
                   stderr);
    if (moment.phase == SyncClock::Phase::Before)
        std::fprintf(stderr, "kalmorix: --sync: the show starts at %s, in %.1f s\n",
                     SyncClock::utcText(settings.syncEpoch).c_str(), moment.untilStart);
    return true;
}

} // namespace

int ShowStartup::run(int& argc, char** argv, const Settings& settings, const MakeShow& makeShow,
                     const StepHook& stepHook)
{
    const auto step = [&stepHook](Step done, Gorvak* show) {
        if (stepHook)
            stepHook(done, show);
    };

    // Every OpenGL widget takes this format, so it is set before the
    // application object exists.
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    QApplication app(argc, argv);
    // Before any window: on a platform without OpenGL windows the show's
    // first frame would crash.
    const QByteArray drawingProblem = DisplayCheck::drawingProblem();
    if (!drawingProblem.isEmpty()) {
        std::fputs(drawingProblem.constData(), stderr);
        return 1;
    }
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    step(Step::Application, nullptr);

    QScreen* screen = nullptr;
    if (!settings.screen.isEmpty()) {
        screen = findScreen(settings.screen);
        if (!screen) {
            std::fputs(qPrintable(missingScreenLine(settings.screen)), stderr);
            return 2;
        }
    }
    if (!settings.audioDevice.isEmpty() && !chooseSoundOutput(settings.audioDevice))
        return 2;
    if (!FSOUND_Init(44100, 32, 0)) {
        std::fputs("FMOD failed to init, aborting.\n", stderr);
        return 0;
    }
    // Before anything draws, so the spectrum always follows what plays.
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    step(Step::Sound, nullptr);

    QuitRequest::open(&app);
    // Ctrl+C, kill and a closed terminal leave the way Escape does.
    const QuitOnSignal quitOnSignal;
    {
        const QString dataDir
            = DataFolder::locate(settings.dataDir, QDir::currentPath(), QCoreApplication::applicationDirPath());
        // The music's transport is the start-up's: the scene reads its clock
        // from it, and the keys, the remote control, the awake logic and the
        // service notifier drive or follow it.
        Transport transport;
        transport.setLooping(settings.loop);
        // Under --sync the clock says where the show starts; without the
        // music's length there is no clock, and the show's start says why.
        double start = settings.start;
        std::unique_ptr<SyncClock> syncClock;
        if (settings.sync) {
            const double length = musicLength(dataDir);
            if (length > 0.0) {
                syncClock = std::make_unique<SyncClock>(settings.syncEpoch, length, settings.loop);
                const SyncClock::Moment moment = syncClock->now();
                if (!saySync(moment, settings, length))
                    return 0;
                start = moment.showTime;
            }
        }
        const std::unique_ptr<Gorvak> show = makeShow ? makeShow(dataDir, start, &transport)
                                                      : std::make_unique<Gorvak>(dataDir, start, &transport);
        // The music follows the clock from its first frame on.
        std::unique_ptr<SyncFollower> follower;
        if (syncClock && transport.hasMusic()) {
            follower = std::make_unique<SyncFollower>(&transport, *syncClock);
            follower->follow();
        }
        // Each frame shows the music heard when it reaches the screen.
        show->setFrameLead(true);
        step(Step::Constructed, show.get());
        show->setWindowTitle(QStringLiteral("KALMORIX"));
        show->resize(settings.windowSize);
        show->setWall(settings.wall);
        // The screen asked for, or the one it starts on, is the show's for
        // as long as it runs: it goes back there when that screen comes back.
        const ScreenKeeper* keeper = new ScreenKeeper(show.get(), screen);
        if (settings.windowed)
            show->show();
        else
            show->showFullScreen();
        new PointerHider(show.get());
        // What a change of screen or size frees goes back to the system.
        new HeapTrim(show.get());
        // Nothing is drawn after the show goes: its pictures go with it, not
        // back from the driver into memory for a context that never comes.
        show->setPicturesEndWithStage(true);
        // While the music plays the screen saver stays off; everything is
        // given back as `awake` goes, before the window does.
        std::unique_ptr<DisplayAwake> awake;
        // Under a service manager: ready at the first frame on screen, alive
        // as frames are presented, what it plays where, stopping once the
        // event loop ends.
        const ServiceNotifier notifier(show.get(), &transport, keeper);
        // Remote control from the desktop, a phone or a shell, while the show
        // is on screen; off the bus before the window goes.
        std::unique_ptr<MprisService> mpris;
        // Both use the session bus, whose connection (or, without a bus,
        // libdbus's attempt to start one) the first frame does not wait for:
        // they come once it is on screen.
        const QMetaObject::Connection firstFrame = QObject::connect(
            show.get(), &QOpenGLWidget::frameSwapped, show.get(),
            [&awake, &mpris, &show, &transport] {
                awake = std::make_unique<DisplayAwake>(show.get());
                awake->setAwake(transport.isPlaying());
                QObject::connect(&transport, &Transport::playingChanged, awake.get(), &DisplayAwake::setAwake);
                mpris = std::make_unique<MprisService>(show.get(), &transport);
            },
            Qt::SingleShotConnection);
        step(Step::Shown, show.get());
        app.exec();
        // A window that never showed a frame leaves the services unmade.
        QObject::disconnect(firstFrame);
        step(Step::Finished, show.get());
        // A quit request that arrives from now on (the end of the music during
        // shutdown, say) must do nothing.
        QuitRequest::close();
    }
    return 0;
}
