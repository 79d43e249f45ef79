/*
 * Makes an OpenGL context through EGL without a window or surface, gives it a framebuffer to draw
 * into and copies the pixels out. The order is open(), then loading OpenGL's functions, then
 * setSize(), then drawing and read(). The display, context and framebuffer are released in the
 * reverse order by the destructor, which copes with an open() that stopped halfway.
 */
#include "export/draw/OffscreenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace {

// Matches whole words of a space-separated list. A bare strstr would also accept a name that is
// only the start of a longer one, so the characters on both sides are checked and the search goes
// on after a partial match.
bool hasExtension(const char* list, const char* name)
{
    // eglQueryString gives null when it fails, as it does for EGL_NO_DISPLAY where client
    // extensions are not supported.
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name)) {
        // The test for the start of the list comes first, so at[-1] is not read before the string
        // begins.
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    }
    return false;
}

} // namespace

OffscreenContext::~OffscreenContext()
{
    // A null display means open() did not get as far as initialising EGL, so nothing is held.
    if (!m_display)
        return;
    if (m_context) {
        // Needs the context still current, since it makes OpenGL calls; hence before
        // eglMakeCurrent lets go of it.
        deleteFramebuffer();
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    eglTerminate(m_display);
}

bool OffscreenContext::open(QString* error)
{
    // Client extensions are listed on EGL_NO_DISPLAY.
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        *error = QStringLiteral("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
        return false;
    }
    // An extension function is looked up at run time; without it m_display stays null and the
    // check below reports the failure.
    auto getPlatformDisplay
        = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (!m_display || !eglInitialize(m_display, &major, &minor)) {
        // Cleared so that the destructor does not terminate a display that was not initialised.
        // Failures further down keep it, and the destructor then terminates it.
        m_display = nullptr;
        *error = QStringLiteral("cannot open EGL's surfaceless display");
        return false;
    }
    if (!hasExtension(eglQueryString(m_display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")
        || !eglBindAPI(EGL_OPENGL_API)) {
        *error = QStringLiteral("EGL offers no desktop OpenGL context without a surface");
        return false;
    }
    // No surface is ever made, so any surface type will do.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // EGL can succeed and still match nothing, so the count is checked as well.
    if (!eglChooseConfig(m_display, configAttributes, &config, 1, &configCount) || configCount < 1) {
        *error = QStringLiteral("EGL has no configuration for desktop OpenGL");
        return false;
    }
    // The fixed-function pipeline needs the compatibility profile.
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
    if (!m_context || !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
        // A context that was made but could not be made current is destroyed here; with m_context
        // null the destructor skips its OpenGL calls.
        if (m_context)
            eglDestroyContext(m_display, m_context);
        m_context = nullptr;
        *error = QStringLiteral("cannot make an OpenGL compatibility context on EGL");
        return false;
    }
    return true;
}

bool OffscreenContext::setSize(const QSize& size, QString* error)
{
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        *error = QStringLiteral("OpenGL has no framebuffer objects");
        return false;
    }
    // Each side is checked by itself: with a limit of 16384, 16384x16384 passes and 16385x2 does
    // not.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (size.width() > largest || size.height() > largest) {
        *error = QStringLiteral("%1x%2 is larger than OpenGL can draw (%3 pixels a side)")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(largest);
        return false;
    }
    // Also empties m_size, so after a failure below size() does not report the old size.
    deleteFramebuffer();
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width(), size.height());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        deleteFramebuffer();
        *error = QStringLiteral("cannot make a %1x%2 framebuffer").arg(size.width()).arg(size.height());
        return false;
    }
    // The draw and read buffers are state of the bound framebuffer object, so they are set for
    // each new one.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    m_size = size;
    return true;
}

void OffscreenContext::read(unsigned char* bgra) const
{
    // B, G, R, A bytes, which every driver gives the same on any byte order
    // (Mesa 22's llvmpipe on s390x turns the packed GL_UNSIGNED_INT_8_8_8_8_REV
    // words), then made this machine's words: on a little-endian machine they
    // already are (a plain copy of what llvmpipe keeps); a big-endian one
    // would read them as 0xBBGGRRAA, so each is turned.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads from the framebuffer bound at the time; `bgra` must hold width * height * 4 bytes.
    glReadPixels(0, 0, m_size.width(), m_size.height(), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        const size_t words = size_t(m_size.width()) * size_t(m_size.height());
        for (size_t i = 0; i < words; ++i) {
            uint32_t word;
            std::memcpy(&word, bgra + 4 * i, 4);
            // Bytes 11 22 33 44 (B, G, R, A) load as 0x11223344 on a big-endian machine and become
            // 0x44332211, which is 0xAARRGGBB. memcpy keeps this valid for a buffer of any
            // alignment.
            word = __builtin_bswap32(word);
            std::memcpy(bgra + 4 * i, &word, 4);
        }
    }
}

void OffscreenContext::deleteFramebuffer()
{
    // Nothing made yet, as on the first setSize(), or already deleted.
    if (m_framebuffer == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_colour);
    m_framebuffer = m_colour = 0;
    m_size = QSize();
}
