// Switches an image node between two registered textures: the first while the
// pulse is above 0.5, the second otherwise.
#pragma once

#include "animation/KvexBeatAnimator.h"

#include <QString>

class ImageMuxAnimator : public KvexBeatAnimator
{
public:
    ImageMuxAnimator(KvexNode* node, const char* name = nullptr);
    ~ImageMuxAnimator() override;

    void setImages(const char* first, const char* second);
    QString firstImage() const { return m_firstImage; }
    QString secondImage() const { return m_secondImage; }

    void animate() override;

private:
    QString m_firstImage;
    QString m_secondImage;
};
