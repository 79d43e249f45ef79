#include "stage/KvexWidget.h"

#include "animation/KvexAnimator.h"
#include "scene/KvexNode.h"
#include "stage/AnimatorRegistry.h"
#include "stage/FrameClock.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVarLengthArray>
#include <QWindow>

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
    , m_uploadPacing(pacing)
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
        m_onScreen = true;
    });
}

KvexWidget::~KvexWidget()
{
    // Nodes may give back the last reference to a texture, which deletes its
    // OpenGL texture: destroy them while the context still exists and is current.
    makeCurrent();
    const QObjectList kids = children();
    for (QObject* child : kids) {
        if (qobject_cast<KvexNode*>(child))
            delete child;
    }
    m_backCache.releaseGL();
    doneCurrent();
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

QRect KvexWidget::viewportFor(int w, int h)
{
    // The view's width over its height (1 x 0.75 view units).
    constexpr double kViewAspect = 4.0 / 3.0;
    const double aspect = double(w) / double(h);
    if (aspect == kViewAspect)
        return QRect(0, 0, w, h);
    if (aspect > kViewAspect) {
        // Wider than 4:3: full height, bars left and right.
        const int viewWidth = int(h * kViewAspect);
        return QRect((w - viewWidth) / 2, 0, viewWidth, h);
    }
    // Taller than 4:3 (or 0 x 0): full width, bars above and below.
    const int viewHeight = int(w * 0.75);
    return QRect(0, (h - viewHeight) / 2, w, viewHeight);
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
    if (m_frozen || !m_seen)
        m_repaintTimer->stop();
    else if (!m_repaintTimer->isActive())
        m_repaintTimer->start(0);
}

void KvexWidget::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    // The top-level window exists once shown; its exposure says whether the
    // picture can be seen (a widget gets no event of its own for that).
    QWindow* window = this->window()->windowHandle();
    if (window && window != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        window->installEventFilter(this);
    }
}

bool KvexWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Expose) {
        const bool seen = m_watchedWindow->isExposed();
        if (seen != m_seen) {
            m_seen = seen;
            // The frame drawn on return is for its own moment: the lead
            // measured before the gap says nothing of the frames after it.
            if (seen)
                m_frameLead.restart();
            updateRepaintTimer();
        }
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

void KvexWidget::timeout()
{
    ++m_repaintRequests;
    update();
}

void KvexWidget::initializeGL()
{
    // A new context (the widget moved to another window, say): the cache's
    // objects went with the old one.
    m_backCache.forgetGL();
    m_glReady = setUpGL(m_uploadPacing);
    if (m_glReady) {
        const QScreen* where = screen();
        m_frameLead.setPresentDelay(FrameLead::presentDelayFor(format().swapInterval(),
                                                               where ? where->refreshRate() : 0.0, presentsAtSwap()));
    }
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

void KvexWidget::resizeGL(int w, int h)
{
    // Qt passes logical pixels; the framebuffer has device pixels.
    const qreal ratio = devicePixelRatioF();
    fitViewport(QSize(qRound(w * ratio), qRound(h * ratio)));

    setUpView(m_viewport);
}

void KvexWidget::setUpView(const QRect& viewport)
{
    // The orthographic view lives in the model-view matrix; the projection
    // matrix is never touched and stays the identity.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    glOrtho(0.0, 1.0, 0.75, 0.0, 1.0, 0.0);
}

void KvexWidget::fitViewport(const QSize& deviceSize)
{
    m_deviceSize = deviceSize;
    m_viewport = viewportFor(deviceSize.width(), deviceSize.height());
}

QSize KvexWidget::deviceSizeOf(const QSize& bound) const
{
    if (!bound.isEmpty())
        return bound;
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

QSize KvexWidget::boundFramebufferSize()
{
    // Ask the framebuffer object drawn into for the size of its colour
    // buffer; that is what the picture is made of, whatever the widget thinks.
    if (!glGetFramebufferAttachmentParameteriv || !glGetRenderbufferParameteriv || !glBindRenderbuffer)
        return QSize();
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    if (bound == 0)
        return QSize();
    GLint type = GL_NONE;
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    GLint w = 0;
    GLint h = 0;
    if (type == GL_TEXTURE) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, GLuint(name));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    } else if (type == GL_RENDERBUFFER) {
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(name));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    }
    return w > 0 && h > 0 ? QSize(w, h) : QSize();
}

void KvexWidget::paintGL()
{
    // When only the scale changes, resizeGL() is not called: after a move to
    // a screen with another scale Qt rebuilds the framebuffer without it, and
    // when the scale of the same screen changes Qt 6.4 keeps the old one.
    // Either way the letterbox follows the framebuffer actually drawn into.
    const QSize bound = boundFramebufferSize();
    const QSize deviceSize = deviceSizeOf(bound);
    if (deviceSize != m_deviceSize)
        fitViewport(deviceSize);
    glViewport(m_viewport.x(), m_viewport.y(), m_viewport.width(), m_viewport.height());
    drawFrame(bound);
    glFlush();
    ++m_framesDrawn;
    if (s_afterFrame)
        s_afterFrame(this);
    paceUploads();
    // A picture still being read was left out; a frozen stage draws no more
    // frames of its own, so it asks for one after about a frame.
    if (KvexTexture::takeDeferredBinds() && m_frozen)
        QTimer::singleShot(kDeferredBindRetryMs, this, qOverload<>(&QWidget::update));
}

void KvexWidget::setAfterFrameHook(void (*hook)(KvexWidget*))
{
    s_afterFrame = hook;
}

void KvexWidget::paceUploads()
{
    if (m_uploadPacing != UploadPacing::OnePerFrameOnceShown || !m_uploading || m_framesPainted++ == 0)
        return;
    // From the second frame the reads are taken, so a picture that cannot be
    // read is reported at once, whether or not the window is ever exposed;
    // the uploads themselves wait until a frame is on screen. Qt draws twice
    // before its first swap, so "after the first paint" is too soon.
    if (m_onScreen)
        m_uploading = KvexTextureManager::uploadNext();
    else
        KvexTextureManager::takePendingReads();
}

void KvexWidget::setBackLayerCacheEnabled(bool enabled)
{
    m_backCacheEnabled = enabled;
    m_backCache.invalidate();
}

void KvexWidget::drawFrame()
{
    drawFrame(boundFramebufferSize());
}

void KvexWidget::drawFrame(const QSize& boundSize)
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
        QList<BackLayerCache::Layer> back;
        for (KvexNode* node : nodes) {
            BackLayerCache::Layer layer;
            if (!node->addStillKey(&layer.key))
                break;
            layer.draws = node->isVisible();
            back.append(layer);
        }
        drawn = m_backCache.draw(back, boundSize, drawBack);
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
