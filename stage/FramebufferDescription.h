// What a frame needs to know of the framebuffer it is drawn into: which one
// it is, the size of its colour buffer and how its buffers are made. Asking
// OpenGL takes about twenty queries, so the stage asks once per framebuffer
// (a new context, a resize, a new scale) and keeps the answer.
#pragma once

#include <GL/glew.h>

#include <QSize>

struct FramebufferDescription
{
    // The internal formats of a framebuffer's buffers; 0 for one it lacks.
    struct Make
    {
        GLenum colour = 0;
        GLenum depth = 0;
        GLenum stencil = 0;
        // One buffer holds both depth and stencil.
        bool packedDepthStencil = false;

        bool operator==(const Make& other) const
        {
            return colour == other.colour && depth == other.depth && stencil == other.stencil
                && packedDepthStencil == other.packedDepthStencil;
        }
        bool operator!=(const Make& other) const { return !(*this == other); }
    };

    // 0 for the window's own framebuffer.
    GLuint object = 0;
    // Of the colour buffer; empty for the window's own framebuffer, or when
    // it cannot be asked.
    QSize size;
    // Meaningful for a framebuffer object only; a colour buffer whose format
    // cannot be asked counts as 8 bits a channel.
    Make make;
    bool multisampled = false;

    // The framebuffer bound for drawing on the current context. Binds an
    // attachment's texture or renderbuffer only to ask of it, and puts the
    // previous binding back.
    static FramebufferDescription ofDrawFramebuffer();
};
