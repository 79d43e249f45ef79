/*
 * Draws single frames of a silent show on an offscreen context, each at the time the caller gives.
 * open() must have succeeded before draw(), setFrameStep() or backLayerCache(), which use m_show
 * without a check.
 */
#include "export/FrameRenderer.h"

#include "export/SilentShow.h"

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
    // Kept only once all set-up has succeeded: after a failure m_show is still null, so another
    // open() starts again with a new show.
    m_show = std::move(show);
    return true;
}

bool FrameRenderer::setSize(const QSize& size, QString* error)
{
    if (!m_context.setSize(size, error))
        return false;
    KvexWidget::setUpView(KvexWidget::viewportFor(size.width(), size.height()));
    return true;
}

void FrameRenderer::draw(double seconds)
{
    // The time is set first, so that the frame drawn is the one for this moment.
    m_show->setTime(seconds);
    m_show->drawFrame();
}

void FrameRenderer::setFrameStep(int frames)
{
    m_show->setBackLayerFrameStep(frames);
}

const BackLayerCache& FrameRenderer::backLayerCache() const
{
    return m_show->backLayerCache();
}
