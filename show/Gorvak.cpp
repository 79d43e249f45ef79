#include "show/Gorvak.h"

#include "animation/BounceAnimator.h"
#include "animation/ImageMuxAnimator.h"
#include "animation/KvexVisibilityAnimator.h"
#include "animation/RisteAnimator.h"
#include "effects/Background.h"
#include "effects/BeatSlicerAnimator.h"
#include "effects/Noise.h"
#include "effects/RandomGenerator.h"
#include "effects/Slice.h"
#include "effects/SpectrumAnalyzer.h"
#include "scene/KvexImageNode.h"
#include "show/DataFolder.h"
#include "show/MusicFileProblem.h"
#include "show/ShowCues.h"
#include "show/ShowFiles.h"
#include "show/Transport.h"
#include "sound/SoundSeams.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QKeyEvent>

#include <cmath>
#include <cstdio>

namespace {

using namespace ShowCues;

// The pictures the scene's own nodes show, by their names in ShowFiles, each
// once.
namespace Pictures {
constexpr const char* kFlash = "gorvak1";
constexpr const char* kFirst = "zub";
constexpr const char* kBandOnBeat = "gorvak";
constexpr const char* kBandOffBeat = "linux";
constexpr const char* kLogo = "kalmorix";
constexpr const char* kStar = "stjerne";
constexpr const char* kStrips = "tuxschmux";
constexpr const char* kAll[] = {kFlash, kFirst, kBandOnBeat, kBandOffBeat, kLogo, kStar, kStrips};
} // namespace Pictures

// A name the scene uses that ShowFiles lacks, or has for another use, does not
// compile; nor does a node picture of ShowFiles that the scene leaves out.
constexpr ShowFiles::Use kNode = ShowFiles::Use::Node;
static_assert(ShowFiles::isPicture(Pictures::kFlash, kNode), "the flash's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kFirst, kNode), "the first picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kBandOnBeat, kNode), "the band's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kBandOffBeat, kNode), "the band's second picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kLogo, kNode), "the logo's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kStar, kNode), "the star's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kStrips, kNode), "the strips' picture is not in ShowFiles");
static_assert(std::size(Pictures::kAll) == ShowFiles::countOf(kNode), "a node picture of ShowFiles is not in the scene");

constexpr bool switchesAreToBackgroundPictures()
{
    for (const BackgroundSwitch& row : kBackgroundSwitches) {
        if (!ShowFiles::isPicture(row.texture, ShowFiles::Use::Background))
            return false;
    }
    return true;
}
static_assert(switchesAreToBackgroundPictures(), "the background switches to a picture ShowFiles lacks");

void setWindow(KvexAnimator* animator, Window window)
{
    animator->setStart(window.start);
    animator->setDuration(window.duration);
}

void setBeat(KvexBeatAnimator* animator, Window window, double period, double pulseLength)
{
    setWindow(animator, window);
    animator->setPeriod(period);
    animator->setPulseLength(pulseLength);
}

QList<Background::Picture> backgroundPictures(const QString& dataDir)
{
    QList<Background::Picture> pictures;
    for (const ShowFiles::Picture& row : ShowFiles::kPictures) {
        if (row.use == ShowFiles::Use::Background)
            pictures.append({QString::fromLatin1(row.name), DataFolder::filePath(dataDir, row.file)});
    }
    return pictures;
}

QList<Background::Switch> backgroundSwitches()
{
    QList<Background::Switch> switches;
    for (const BackgroundSwitch& row : kBackgroundSwitches)
        switches.append({row.time, QString::fromLatin1(row.texture)});
    return switches;
}

KvexImageNode* imageNode(QObject* parent, const char* texture, double left, double top, double right,
                         double bottom, const char* name = nullptr)
{
    auto* node = new KvexImageNode(parent, name);
    if (texture)
        node->setTexture(KvexTextureManager::find(QString::fromLatin1(texture)));
    node->setRect(left, top, right, bottom);
    return node;
}

} // namespace

Gorvak::Gorvak(const QString& dataDir, double start, Transport* transport, UploadPacing pacing)
    : KvexWidget(nullptr, nullptr, pacing)
    , m_dataDir(dataDir)
    , m_transport(transport)
{
    loadTextures();
    buildScene();
    if (!m_transport)
        return;
    connect(m_transport, &Transport::heldChanged, this, &Gorvak::hold);
    connect(m_transport, &Transport::moveAsked, this, &Gorvak::moved);
    // Music that cannot play was said once, with its reason: the show then
    // has no clock, stands at its first moment until it is closed, and never
    // says that it plays.
    openMusic(start);
}

Gorvak::~Gorvak()
{
    // The spectrum goes back to the heard position for whatever plays next.
    setFrameLead(false);
}

void Gorvak::setFrameLead(bool on)
{
    m_leading = on;
    if (!on)
        sound::setSpectrumPosition(-1);
}

QString Gorvak::musicPath(const QString& dataDir)
{
    return DataFolder::filePath(dataDir, ShowFiles::kMusic);
}

void Gorvak::loadTextures()
{
    for (const ShowFiles::Picture& row : ShowFiles::kPictures) {
        if (row.use != ShowFiles::Use::Node)
            continue;
        KvexTextureManager::add(new KvexTexture(PendingImage::load(DataFolder::filePath(m_dataDir, row.file)),
                                                QString::fromLatin1(row.name)),
                                false);
    }
}

void Gorvak::buildScene()
{
    // Nodes are drawn in creation order (node 1 at the back); animators run in
    // creation order. Both orders are part of the show, hence the interleaving.
    m_background = new Background(this, backgroundPictures(m_dataDir), backgroundSwitches()); // node 1
    setWindow(new KvexVisibilityAnimator(m_background), kScene);                // animator 1

    KvexImageNode* gorvak1 = imageNode(this, Pictures::kFlash, 0.13, 0, 0.87, 1.0); // node 2
    gorvak1->setColor(1, 1, 1);
    KvexImageNode* zub = imageNode(this, Pictures::kFirst, 0.1, 0.15, 1.0, 1.05); // node 3
    setWindow(new KvexVisibilityAnimator(zub), kFirstPicture);                  // animator 2
    setWindow(new KvexVisibilityAnimator(gorvak1), kHitFlash);                  // animator 3

    KvexImageNode* band = imageNode(this, nullptr, 0, 0.3, 1.0, 0.55, "gorvak_linux"); // node 4
    auto* mux = new ImageMuxAnimator(band);                                     // animator 4
    mux->setImages(Pictures::kBandOnBeat, Pictures::kBandOffBeat);
    setBeat(mux, kFromDrop, kBeat, kBeat);
    setWindow(new KvexVisibilityAnimator(band), kBand);                         // animator 5

    KvexImageNode* logo = imageNode(this, Pictures::kLogo, 0, 0.3, 1.0, 0.55);  // node 5
    setWindow(new KvexVisibilityAnimator(logo), kLogo);                         // animator 6
    setBeat(new BounceAnimator(logo), kHalfBeatMotion, kHalfBeat, 0.2);         // animator 7

    KvexImageNode* star = new KvexImageNode(this);                              // node 6
    star->setRect(0.03, 0.03, 0.18, 0.18);
    star->setTexture(KvexTextureManager::find(QLatin1String(Pictures::kStar)));
    setBeat(new RisteAnimator(star), kHalfBeatMotion, kHalfBeat, 0.2);          // animator 8

    auto* slices1 = new Slice(this);                                            // node 7
    slices1->setTexture(KvexTextureManager::find(QLatin1String(Pictures::kStrips)));
    slices1->setRect(0.2, 0.1, 0.8, 0.7);
    slices1->setSliceCount(48);
    setBeat(new BeatSlicerAnimator(slices1), kFromDrop, kBeat, 0.2);            // animator 9
    setWindow(new KvexVisibilityAnimator(slices1), kFirstSlices);               // animator 10

    auto* slices2 = new Slice(this);                                            // node 8
    slices2->setTexture(KvexTextureManager::find(QLatin1String(Pictures::kStrips)));
    slices2->setRect(0.2, 0.1, 0.8, 0.7);
    slices2->setSliceCount(48);
    setBeat(new BeatSlicerAnimator(slices2), kFromDrop, kBeat, 0.2);            // animator 11
    setWindow(new KvexVisibilityAnimator(slices2), kSecondSlices);              // animator 12
    setWindow(new KvexVisibilityAnimator(star), kScene);                        // animator 13

    auto* spectrum = new SpectrumAnalyzer(this);                                // node 9
    spectrum->setColor(0, 0, 0);
    spectrum->setAlpha(0.33);
    setWindow(new KvexVisibilityAnimator(spectrum), kFromDrop);                 // animator 14

    auto* noise = new Noise(this, DataFolder::filePath(m_dataDir, ShowFiles::noise().file), // node 10
                            QString::fromLatin1(ShowFiles::noise().name));
    setWindow(new KvexVisibilityAnimator(noise), kScene);                       // animator 15
}

bool Gorvak::openMusic(double start)
{
    const QString path = musicPath(m_dataDir);
    QString problem;
    if (m_transport->open(path, start, &problem))
        return true;
    qWarning("%s", qPrintable(problem.isEmpty() ? MusicFileProblem::message(path)
                                                : MusicFileProblem::message(path, problem)));
    return false;
}

void Gorvak::hold(bool held)
{
    editFrameLead().setPaused(held);
    setFrozen(held);
}

void Gorvak::moved()
{
    // The next frame shows exactly the new moment.
    editFrameLead().restart();
    // A frozen picture shows the new moment too.
    if (isFrozen())
        update();
}

void Gorvak::keyPressEvent(QKeyEvent* event)
{
    if (!m_transport) {
        KvexWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (m_transport->followsClock() && (key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right)) {
        if (!m_syncKeysSaid) {
            m_syncKeysSaid = true;
            std::fputs("kalmorix: --sync: Space, Left and Right do nothing; the show follows the clock\n", stderr);
        }
        return;
    }
    switch (key) {
    case Qt::Key_Space:
        if (event->isAutoRepeat())
            return;
        // Stopped or over, Space starts the show again, as MPRIS's PlayPause.
        if (m_transport->isPlaying())
            m_transport->setPaused(true);
        else
            m_transport->play();
        return;
    case Qt::Key_Left:
        m_transport->seek(currentTime() - kSeekStep);
        return;
    case Qt::Key_Right:
        m_transport->seek(currentTime() + kSeekStep);
        return;
    default:
        KvexWidget::keyPressEvent(event);
    }
}

double Gorvak::clockFromMilliseconds(int milliseconds)
{
    return Transport::secondsFrom(milliseconds);
}

double Gorvak::currentTime()
{
    if (!m_transport)
        return 0.0;
    return clockFromMilliseconds(m_transport->positionMs());
}

double Gorvak::clockForFrame()
{
    const double time = frameClock();
    // Following the clock (--sync), what is random in a frame comes from
    // its time, as in the export: every copy draws the same frame for the
    // same moment.
    if (m_transport && m_transport->followsClock())
        RandomGenerator::seed(RandomGenerator::seedFor(time));
    return time;
}

double Gorvak::frameClock()
{
    if (!m_leading || !m_transport || !m_transport->hasMusic())
        return currentTime();
    // In whole milliseconds, as the music clock: window edges compare
    // against exactly ms x 0.001.
    const int ms = editFrameLead().frameMs(int(std::lround(currentTime() * 1000.0)));
    sound::setSpectrumPosition(ms);
    return clockFromMilliseconds(ms);
}
