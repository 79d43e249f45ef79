#include "export/ExportStage.h"

#include "export/ExportShow.h"

ExportStage::ExportStage(const QString& dataDir)
    : m_dataDir(dataDir)
{
}

ExportStage::~ExportStage() = default;

bool ExportStage::open(QString* error)
{
    if (m_show)
        return true;
    // The show registers its images first; the stage's GL set-up then uploads
    // them all, as when the window first draws.
    auto show = std::make_unique<ExportShow>(m_dataDir);
    if (!m_context.open(error))
        return false;
    if (!KvexWidget::setUpGL()) {
        *error = QStringLiteral("the offscreen context offers no OpenGL 1.2");
        return false;
    }
    m_show = std::move(show);
    return true;
}

bool ExportStage::setSize(const QSize& size, QString* error)
{
    if (!m_context.setSize(size, error))
        return false;
    KvexWidget::setUpView(KvexWidget::viewportFor(size.width(), size.height()));
    return true;
}

void ExportStage::draw(double seconds)
{
    m_show->setTime(seconds);
    m_show->drawFrame();
}

const BackLayerCache& ExportStage::backLayerCache() const
{
    return m_show->backLayerCache();
}
