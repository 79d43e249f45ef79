/*
 * Draws single frames of the show in an offscreen OpenGL context and hands their pixels back.
 * prepare() opens the context and the show on first use and sets the size; render() then draws the
 * show at a given time and reads the picture back. OpenGL errors are polled after each of those
 * two steps and become the failure text. Drawing, the frame step and the back layer cache use
 * m_show untested, so a successful open must come first.
 */
#include "export/draw/FrameRenderer.h"

#include "export/draw/SilentShow.h"
#include "textures/GLErrors.h"

namespace {

// OpenGL's error codes as its headers name them (GL_CONTEXT_LOST is 4.5's).
QString glErrorName(GLenum error)
{
    switch (error) {
    case 0x0500:
        return QStringLiteral("GL_INVALID_ENUM");
    case 0x0501:
        return QStringLiteral("GL_INVALID_VALUE");
    case 0x0502:
        return QStringLiteral("GL_INVALID_OPERATION");
    case 0x0503:
        return QStringLiteral("GL_STACK_OVERFLOW");
    case 0x0504:
        return QStringLiteral("GL_STACK_UNDERFLOW");
    case 0x0505:
        return QStringLiteral("GL_OUT_OF_MEMORY");
    case 0x0506:
        return QStringLiteral("GL_INVALID_FRAMEBUFFER_OPERATION");
    case 0x0507:
        return QStringLiteral("GL_CONTEXT_LOST");
    default:
        return QStringLiteral("0x%1").arg(error, 4, 16, QLatin1Char('0'));
    }
}

} // namespace

FrameRenderer::FrameRenderer(const QString& dataDir)
    : m_dataDir(dataDir)
{
}

FrameRenderer::~FrameRenderer() = default;

bool FrameRenderer::open(QString* error)
{
    if (m_show)
        return true;
    // The show registers its images first; the stage's OpenGL set-up then uploads
    // them all, as when the window first draws.
    auto show = std::make_unique<SilentShow>(m_dataDir);
    if (!m_context.open(error))
        return false;
    if (!KvexWidget::setUpGL(show->uploadPacing())) {
        *error = QStringLiteral("the offscreen context offers no OpenGL 1.2");
        return false;
    }
    // Kept only once everything worked: a failed open leaves m_show null, and the next call starts
    // afresh.
    m_show = std::move(show);
    return true;
}

bool FrameRenderer::setSize(const QSize& size, QString* error)
{
    if (!m_context.setSize(size, error))
        return false;
    Letterbox::setUpView(Letterbox::tileViewFor(size, m_wall));
    return true;
}

void FrameRenderer::setWall(const WallTile& wall)
{
    m_wall = wall;
    // Without a show or a size there is no view to change yet; setSize applies the stored wall
    // later.
    if (m_show && !size().isEmpty())
        Letterbox::setUpView(Letterbox::tileViewFor(size(), m_wall));
}

bool FrameRenderer::prepare(const QSize& size, QString* error, int* status)
{
    if (!isOpen() && !open(error)) {
        *error = QStringLiteral("cannot draw offscreen: ") + *error;
        *status = 1;
        return false;
    }
    // An unchanged size is skipped, so repeated calls cost little. A size that cannot be set gives
    // status 2, as a bad request, while a failed open gives 1.
    if (this->size() != size && !setSize(size, error)) {
        *error = QStringLiteral("cannot draw offscreen: ") + *error;
        *status = 2;
        return false;
    }
    return true;
}

bool FrameRenderer::draw(double seconds, QString* error)
{
    m_show->setTime(seconds);
    m_show->drawFrame();
    // Called before the error check, so an OpenGL error it raises counts as this frame's.
    if (m_drawHook)
        m_drawHook(seconds);
    const QString failure = pendingError();
    if (failure.isEmpty())
        return true;
    *error = QStringLiteral("OpenGL error %1 in the frame at %2 s").arg(failure).arg(seconds, 0, 'f', 3);
    return false;
}

bool FrameRenderer::read(unsigned char* bgra, QString* error) const
{
    m_context.read(bgra);
    const QString failure = pendingError();
    if (failure.isEmpty())
        return true;
    *error = QStringLiteral("OpenGL error %1 reading the frame back").arg(failure);
    return false;
}

bool FrameRenderer::render(double seconds, unsigned char* bgra, QString* error)
{
    if (draw(seconds, error) && read(bgra, error))
        return true;
    *error = QStringLiteral("cannot draw offscreen: ") + *error;
    return false;
}

QString FrameRenderer::pendingError()
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return QString();
    // The first error is the one named; the rest are cleared so that they are not blamed on the
    // next frame.
    clearGLErrors();
    return glErrorName(error);
}

void FrameRenderer::setFrameStep(int frames)
{
    m_show->setBackLayerFrameStep(frames);
}

const BackLayerCache& FrameRenderer::backLayerCache() const
{
    return m_show->backLayerCache();
}
