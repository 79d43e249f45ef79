#include <GL/glew.h>

#include "effects/Noise.h"

#include "effects/RandomGenerator.h"
#include "scene/TexturedQuad.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

Noise::Noise(QObject* parent, const QString& imagePath, const QString& textureName, const char* name)
    : KvexNode(parent, name)
{
    m_texture = new KvexTexture(PendingImage::load(imagePath), textureName);
    KvexTextureManager::add(m_texture, false);
}

void Noise::draw()
{
    if (!m_texture || !m_texture->bind())
        return;
    const double r = RandomGenerator::next() * RandomGenerator::scale;

    // Show a band a quarter of the image high, starting at r/3 of its height.
    glMatrixMode(GL_TEXTURE);
    glScalef(1.0f, 0.33333334f, 1.0f);
    glTranslatef(0.0f, float(r), 0.0f);
    glMatrixMode(GL_MODELVIEW);

    TexturedQuad::begin(TexturedQuad::Blend::Add, m_red, m_green, m_blue);
    // 1 x 1 view units: the part below 0.75 falls outside the view.
    TexturedQuad::draw({0.0, 0.0, 1.0, 1.0});
    TexturedQuad::end();
}
