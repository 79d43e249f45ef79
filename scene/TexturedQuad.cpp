#include <GL/glew.h>

#include "scene/TexturedQuad.h"

void TexturedQuad::begin(Blend blend, double red, double green, double blue)
{
    glEnable(GL_TEXTURE_2D);
    if (blend == Blend::Add)
        glBlendFunc(GL_ONE, GL_ONE);
    else
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Modulating by white gives every texel unchanged; replacing gives the
    // same pixels and spares the rasteriser a multiply per channel and pixel.
    const bool white = red == 1.0 && green == 1.0 && blue == 1.0;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, white ? GL_REPLACE : GL_MODULATE);
    glShadeModel(GL_FLAT);
    glColor3f(float(red), float(green), float(blue));
}

void TexturedQuad::draw(const Edges& edges)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(float(edges.left), float(edges.top), 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(float(edges.right), float(edges.top), 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(float(edges.right), float(edges.bottom), 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(float(edges.left), float(edges.bottom), 0.0f);
    glEnd();
}

void TexturedQuad::end()
{
    glDisable(GL_TEXTURE_2D);
}
