/*
 * Drains pending OpenGL errors, polling glGetError() at most 64 times.
 */
#include "textures/GLErrors.h"

void clearGLErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}
