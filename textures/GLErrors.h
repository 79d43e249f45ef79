// OpenGL's error flags: errors left pending by earlier commands must not be
// blamed on the next one checked.
#pragma once

#include <GL/glew.h>

// Takes every pending error off the current context. Bounded: without a
// context glGetError() may never report GL_NO_ERROR.
void clearGLErrors();
