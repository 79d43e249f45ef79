#include <GL/glew.h>

#include "effects/Noise.h"

#include "effects/RandomGenerator.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

Noise::Noise(QObject* parent, const QString& imagePath, const char* name)
    : KvexNode(parent, name)
{
    m_texture = new KvexTexture(PendingImage::load(imagePath), QStringLiteral("slice1"));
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

    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_FLAT);
    glColor3f(float(m_red), float(m_green), float(m_blue));
    // 1 x 1 view units: the part below 0.75 falls outside the view.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
