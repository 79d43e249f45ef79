/*
 * Draws the image as a stack of textured quads in one glBegin/glEnd batch. Each strip takes one
 * value from the shared random sequence, even at zero jitter, so the strip count affects what
 * later users of that sequence get; a texture that fails to bind takes none.
 */
#include <GL/glew.h>

#include "effects/Slice.h"

#include "effects/RandomGenerator.h"
#include "scene/TexturedQuad.h"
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

    TexturedQuad::begin(TexturedQuad::Blend::Over, m_red, m_green, m_blue);
    const TexturedQuad::Edges edges = drawnEdges();
    const double height = edges.bottom - edges.top;
    glBegin(GL_QUADS);
    // A count of zero or less skips the loop, so nothing divides by n.
    for (int i = 0; i < n; ++i) {
        // Neighbours compute their shared edge from the same (i + 1) / n, so
        // without jitter the strips join seamlessly.
        const double t0 = double(i) / n;
        const double t1 = double(i + 1) / n;
        // Centring the random value on 0 lets a jitter of 0.2 move a strip about 0.1 at most
        // either way.
        const double shift = (RandomGenerator::next() * RandomGenerator::scale - 0.5) * m_jitter;
        const double xl = edges.left + shift;
        const double xr = edges.right + shift;
        const double y0 = edges.top + height * t0;
        const double y1 = edges.top + height * t1;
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
    TexturedQuad::end();
}
