#include <GL/glew.h>

#include "effects/Slice.h"

#include "effects/RandomGenerator.h"
#include "textures/KvexTexture.h"

Slice::Slice(QObject* parent, const char* name)
    : KvexImageNode(parent, name)
{
}

void Slice::draw()
{
    if (!m_texture || !m_texture->bind())
        return;
    const int n = m_sliceCount;

    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_FLAT);
    glColor3f(float(m_red), float(m_green), float(m_blue));
    glBegin(GL_QUADS);
    const double left = m_left + m_offsetX;
    const double right = m_right + m_offsetX;
    const double top = m_top + m_offsetY;
    const double bottom = m_bottom + m_offsetY;
    const double height = bottom - top;
    for (int i = 0; i < n; ++i) {
        // Neighbours compute their shared edge from the same (i + 1) / n, so
        // without jitter the strips join seamlessly.
        const double t0 = double(i) / n;
        const double t1 = double(i + 1) / n;
        const double shift = (RandomGenerator::next() * RandomGenerator::scale - 0.5) * m_jitter;
        const double xl = left + shift;
        const double xr = right + shift;
        const double y0 = top + height * t0;
        const double y1 = top + height * t1;
        glTexCoord2f(0.0f, float(t0));
        glVertex3f(float(xl), float(y0), 0.0f);
        glTexCoord2f(1.0f, float(t0));
        glVertex3f(float(xr), float(y0), 0.0f);
        glTexCoord2f(1.0f, float(t1));
        glVertex3f(float(xr), float(y1), 0.0f);
        glTexCoord2f(0.0f, float(t1));
        glVertex3f(float(xl), float(y1), 0.0f);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
