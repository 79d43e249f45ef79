// An OpenGL context that needs no display server: EGL on Mesa's surfaceless
// platform with a desktop OpenGL compatibility context, drawing into a
// framebuffer object of the export's size.
#pragma once

#include <GL/glew.h>

#include <QSize>
#include <QString>

class OffscreenContext
{
public:
    OffscreenContext() = default;
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // Makes the context and leaves it current on the calling thread.
    bool open(QString* error);
    bool isOpen() const { return m_context != nullptr; }

    // (Re)makes the framebuffer at this size and binds it: colour only, as
    // the show never tests depth. OpenGL must be loaded (glewInit) first.
    bool setSize(const QSize& size, QString* error);
    QSize size() const { return m_size; }

    // Waits for the drawing and copies the framebuffer as 32-bit words
    // 0xAARRGGBB in this machine's byte order (QImage's RGB32, FFmpeg's RGB32;
    // B, G, R, A bytes on a little-endian machine), bottom row first.
    void read(unsigned char* bgra) const;

private:
    void deleteFramebuffer();

    void* m_display = nullptr;
    void* m_context = nullptr;
    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
    QSize m_size;
};
