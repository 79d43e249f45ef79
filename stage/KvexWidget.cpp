#include "stage/KvexWidget.h"

#include "animation/KvexAnimator.h"
#include "scene/KvexNode.h"
#include "stage/AnimatorRegistry.h"
#include "stage/FrameClock.h"
#include "textures/ContextGroup.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVarLengthArray>

#include <chrono>
#include <cstring>

namespace {

// How soon a frozen stage draws again after leaving out a picture still being read.
constexpr int kDeferredBindRetryMs = 16;

void (*s_afterFrame)(KvexWidget*) = nullptr;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Mesa's software rasterisers copy the picture to the window when the
// buffers are swapped, without waiting for a refresh.
bool presentsAtSwap()
{
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer
        && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe")
            || std::strstr(renderer, "Software Rasterizer"));
}

} // namespace

KvexWidget::KvexWidget(QWidget* parent, const char* name, UploadPacing pacing)
    : QOpenGLWidget(parent)
    , m_uploadPacer(pacing)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // A zero-interval timer fires whenever the event loop is idle: the stage
    // repaints as fast as the loop, the driver and the swap allow. It is a child
    // so it goes with the widget; the frame loop skips it as it is no node.
    m_repaintTimer = new QTimer(this);
    connect(m_repaintTimer, &QTimer::timeout, this, &KvexWidget::timeout);
    m_repaintTimer->start(0);
    // The picture of the frame read last is on its way to the screen now.
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        m_frameLead.frameSwapped(steadySeconds());
        m_uploadPacer.frameOnScreen();
    });
    // Qt makes a new framebuffer on a resize and on a new scale, the latter
    // without resizeGL().
    connect(this, &QOpenGLWidget::resized, this, [this] { m_framebufferStale = true; });
    connect(&m_exposure, &ExposureWatch::seenChanged, this, [this](bool seen) {
        if (seen)
            pictureMoved();
        updateRepaintTimer();
    });
    connect(&m_exposure, &ExposureWatch::screenChanged, this, &KvexWidget::pictureMoved);
}

KvexWidget::~KvexWidget()
{
    if (!context())
        return;
    // QOpenGLWidget destroys the context after this destructor has run: what
    // the stage made in it goes now, and the context's end no longer calls here.
    disconnect(m_contextEnd);
    makeCurrent();
    // Nodes may give back the last reference to a texture, which deletes its
    // OpenGL texture: destroy them while the context is current.
    const QObjectList kids = children();
    for (QObject* child : kids) {
        if (qobject_cast<KvexNode*>(child))
            delete child;
    }
    doneCurrent();
    releaseGL(m_picturesEndWithStage ? TexelsAtEnd::Drop : TexelsAtEnd::Keep);
}

QSurfaceFormat KvexWidget::defaultFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // Fixed-function drawing needs a compatibility context.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setStencilBufferSize(0);
    format.setStereo(false);
    return format;
}

double KvexWidget::currentTime()
{
    return steadySeconds();
}

double KvexWidget::clockForFrame()
{
    return currentTime();
}

void KvexWidget::advanceFrame()
{
    m_frameLead.clockRead(steadySeconds());
    setFrameTime(clockForFrame());
    for (KvexAnimator* animator : std::as_const(animatorRegistry()))
        animator->animate();
}

void KvexWidget::setFrozen(bool frozen)
{
    m_frozen = frozen;
    updateRepaintTimer();
}

void KvexWidget::updateRepaintTimer()
{
    if (m_frozen || !m_exposure.isSeen())
        m_repaintTimer->stop();
    else if (!m_repaintTimer->isActive())
        m_repaintTimer->start(0);
}

void KvexWidget::pictureMoved()
{
    // The frame drawn after a gap, or on another screen, is for its own
    // moment: the lead measured before says nothing of the frames after it.
    m_frameLead.restart();
    if (m_glReady) {
        const QScreen* where = screen();
        m_frameLead.setPresentDelay(FrameLead::presentDelayFor(format().swapInterval(),
                                                               where ? where->refreshRate() : 0.0, m_presentsAtSwap));
    }
}

void KvexWidget::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    // The top-level window exists once shown, and is another one after the
    // stage moved to another top-level.
    m_exposure.watch(window()->windowHandle());
}

void KvexWidget::timeout()
{
    ++m_repaintRequests;
    update();
}

void KvexWidget::initializeGL()
{
    // Qt destroys this context when the stage goes to another top-level
    // window, and when it goes; a new one comes here again.
    m_contextEnd = contextgroup::onEnd(context(), this, [this] { releaseGL(TexelsAtEnd::Keep); });
    m_framebufferStale = true;
    m_glReady = setUpGL(m_uploadPacer.pacing());
    m_uploadPacer.newContext();
    if (m_glReady) {
        m_presentsAtSwap = presentsAtSwap();
        pictureMoved();
    }
}

void KvexWidget::releaseGL(TexelsAtEnd texels)
{
    // Called with the context about to go, as Qt's hellogl2 frees its
    // objects: made current, everything made in it is freed, the textures'
    // texels kept for the next context unless none will come.
    makeCurrent();
    if (m_glReady && texels == TexelsAtEnd::Keep)
        KvexTexture::releaseGLTextures(contextgroup::of(context()));
    else if (m_glReady)
        KvexTexture::dropGLTextures(contextgroup::of(context()));
    m_backCache.releaseGL();
    doneCurrent();
    m_glReady = false;
    m_framebufferStale = true;
}

bool KvexWidget::setUpGL(UploadPacing pacing)
{
    GLenum result = glewInit();
    // glewInit() loads the OpenGL entry points first and the GLX ones last. On
    // an EGL context (Wayland, or xcb_egl) there is no GLX display, so only the
    // last step fails: OpenGL itself is loaded and usable.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY)
        result = GLEW_OK;
    if (result != GLEW_OK)
        return false;
    if (!GLEW_VERSION_1_2)
        return false;

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(0.0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    KvexTextureManager::makeAllGLTextures(pacing);
    return true;
}

void KvexWidget::resizeGL(int, int)
{
    m_framebufferStale = true;
    followFramebuffer();
}

void KvexWidget::followFramebuffer()
{
    // The size the picture is made of is the framebuffer's own, whatever the
    // widget thinks: after a move to a screen with another scale Qt rebuilds
    // the framebuffer without resizeGL(), and when the scale of the same
    // screen changes Qt 6.4 keeps the old one.
    const qreal ratio = devicePixelRatioF();
    const QSize widgetSize(qRound(width() * ratio), qRound(height() * ratio));
    if (!m_framebufferStale && widgetSize == m_framebufferWidgetSize
        && m_framebuffer.object == defaultFramebufferObject())
        return;
    m_framebuffer = FramebufferDescription::ofDrawFramebuffer();
    m_framebufferWidgetSize = widgetSize;
    m_framebufferStale = false;
    m_letterbox.fit(m_framebuffer.size.isEmpty() ? widgetSize : m_framebuffer.size);
    // A new context comes without the view: Qt calls resizeGL() only on a resize.
    Letterbox::setUpView(m_letterbox.view());
}

void KvexWidget::setWall(const WallTile& wall)
{
    m_letterbox.setWall(wall);
    m_framebufferStale = true;
    update();
}

void KvexWidget::paintGL()
{
    followFramebuffer();
    m_letterbox.apply();
    drawFrame(m_framebuffer, m_letterbox.viewport());
    glFlush();
    ++m_framesDrawn;
    if (s_afterFrame)
        s_afterFrame(this);
    m_uploadPacer.framePainted();
    // A picture still being read was left out; a frozen stage draws no more
    // frames of its own, so it asks for one after about a frame.
    if (KvexTexture::takeDeferredBinds() && m_frozen)
        QTimer::singleShot(kDeferredBindRetryMs, this, qOverload<>(&QWidget::update));
}

void KvexWidget::setAfterFrameHook(void (*hook)(KvexWidget*))
{
    s_afterFrame = hook;
}

void KvexWidget::setBackLayerCacheEnabled(bool enabled)
{
    m_backCacheEnabled = enabled;
    m_backCache.invalidate();
}

void KvexWidget::drawFrame()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    drawFrame(FramebufferDescription::ofDrawFramebuffer(), QRect(viewport[0], viewport[1], viewport[2], viewport[3]));
}

void KvexWidget::drawFrame(const FramebufferDescription& target, const QRect& viewport)
{
    advanceFrame();
    // Direct children only, in child order: later nodes lie on top.
    QVarLengthArray<KvexNode*, 16> nodes;
    for (QObject* child : children()) {
        if (auto* node = qobject_cast<KvexNode*>(child))
            nodes.append(node);
    }
    const auto drawBack = [&nodes](qsizetype count) {
        // Nothing tests depth, so only colour is cleared.
        glClear(GL_COLOR_BUFFER_BIT);
        for (qsizetype i = 0; i < count; ++i)
            nodes[i]->render();
    };
    qsizetype drawn = 0;
    if (m_backCacheEnabled) {
        // The back nodes up to the first that must be drawn every frame.
        qsizetype back = 0;
        for (KvexNode* node : nodes) {
            if (back == m_backLayers.size())
                m_backLayers.resize(back + 1);
            BackLayerCache::Layer& layer = m_backLayers[back];
            layer.key.clear();
            if (!node->addStillKey(&layer.key))
                break;
            layer.draws = node->isVisible();
            ++back;
        }
        m_backLayers.resize(back);
        drawn = m_backCache.draw(m_backLayers, target, viewport, drawBack);
    }
    if (drawn == 0)
        drawBack(0);
    for (qsizetype i = drawn; i < nodes.size(); ++i)
        nodes[i]->render();
}

void KvexWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return && (event->modifiers() & Qt::AltModifier))
        setWindowState(windowState() ^ Qt::WindowFullScreen);
    if (event->key() == Qt::Key_Escape)
        QCoreApplication::quit();
}
