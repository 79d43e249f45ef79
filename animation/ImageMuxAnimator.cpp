/*
 * Picks one of two stored texture names from the beat pulse and looks the name up anew on each
 * call.
 */
#include "animation/ImageMuxAnimator.h"

#include "scene/KvexImageNode.h"
#include "textures/KvexTextureManager.h"

ImageMuxAnimator::ImageMuxAnimator(KvexNode* node, const char* name)
    : KvexBeatAnimator(node, name)
{
}

ImageMuxAnimator::~ImageMuxAnimator() = default;

void ImageMuxAnimator::setImages(const char* first, const char* second)
{
    m_firstImage = QString::fromLatin1(first);
    m_secondImage = QString::fromLatin1(second);
}

void ImageMuxAnimator::animate()
{
    auto* image = dynamic_cast<KvexImageNode*>(node());
    if (!image)
        return;
    // With the default pulse length of 0.1, the first name is chosen for about 0.05 after a beat.
    const QString& name = pulse() > 0.5 ? m_firstImage : m_secondImage;
    // An unregistered name finds nothing, and setTexture(null) keeps the
    // current texture.
    image->setTexture(KvexTextureManager::find(name));
}
