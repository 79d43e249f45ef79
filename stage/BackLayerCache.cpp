/*
 * Draws the steady back layers of a frame by copying them from an offscreen framebuffer, refilled
 * when its contents no longer match. Each draw first updates the per-layer history to find the
 * steady run, then compares key, count, size and make with what is cached. A mismatch leads
 * through allocating and filling, and both paths end in the blit to the target. Failure in any of
 * these steps releases the GL objects, remembers the size and returns 0, so the caller draws
 * directly. These calls need the owning context current.
 */
#include "stage/BackLayerCache.h"

#include "textures/GLErrors.h"

namespace {

// GLEW entry points are function pointers, null where the context lacks them, so each one used is
// tested before any call.
bool haveFramebufferObjects()
{
    return glGenFramebuffers && glDeleteFramebuffers && glBindFramebuffer && glFramebufferRenderbuffer
        && glCheckFramebufferStatus && glBlitFramebuffer && glGenRenderbuffers && glDeleteRenderbuffers
        && glBindRenderbuffer && glRenderbufferStorage && glGetFramebufferAttachmentParameteriv
        && glGetRenderbufferParameteriv;
}

// A renderbuffer of the given format and size, or 0.
GLuint makeRenderbuffer(GLenum format, const QSize& size)
{
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, size.width(), size.height());
    return renderbuffer;
}

} // namespace

qsizetype BackLayerCache::draw(const Layers& layers, const FramebufferDescription& target, const QRect& viewport,
                               const std::function<void(qsizetype)>& drawBack)
{
    // Counted ahead of the early return, so histories keep advancing through frames that are drawn
    // directly.
    const qsizetype count = steadyCount(layers);
    bool draws = false;
    for (qsizetype i = 0; i < count; ++i)
        draws = draws || layers[i].draws;
    const QSize& framebufferSize = target.size;
    // A cache of the bare clear would save nothing. A blit into a
    // multisampled buffer is an error: such a stage draws directly.
    if (!draws || framebufferSize.isEmpty() || framebufferSize == m_failedSize || target.multisampled
        || !haveFramebufferObjects())
        return 0;
    // The viewport is part of the key because the same nodes land on other pixels when it moves or
    // scales.
    m_key.clear();
    for (int value : {viewport.x(), viewport.y(), viewport.width(), viewport.height()})
        m_key.add(value);
    for (qsizetype i = 0; i < count; ++i)
        m_key.add(layers[i].key);

    const Make& make = target.make;
    if (!m_valid || count != m_cachedCount || m_key != m_cachedKey || framebufferSize != m_size || make != m_make) {
        m_valid = false;
        const bool filled = allocate(framebufferSize, make) && fill(count, drawBack);
        // Filling leaves the cache's framebuffer bound. The target must be bound again even on
        // failure, since the caller then draws the frame into it.
        glBindFramebuffer(GL_FRAMEBUFFER, target.object);
        if (!filled) {
            // Out of memory, say: the frames are drawn directly at this size.
            m_failedSize = framebufferSize;
            releaseGL();
            return 0;
        }
        m_cachedKey = m_key;
        m_cachedCount = count;
        m_valid = true;
    }
    if (!copyTo(target.object)) {
        m_failedSize = framebufferSize;
        releaseGL();
        return 0;
    }
    return count;
}

// History is matched by index. With a frame step of 4, a new key starts at 0 and repeats give 4, 8
// and so on to 28, then 30, capped by qMin: steady at the eighth repeat.
qsizetype BackLayerCache::steadyCount(const Layers& layers)
{
    m_history.resize(layers.size());
    qsizetype count = 0;
    bool steady = true;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        History& history = m_history[i];
        if (history.key == layers[i].key) {
            history.steadyFrames = qMin(history.steadyFrames + m_frameStep, kSteadyFrames);
        } else {
            history.key = layers[i].key;
            history.steadyFrames = 0;
        }
        // One unsteady layer ends the run, as layers above it must be drawn over it. Steadiness of
        // 30, 30, 5, 30 gives a count of 2, though the fourth history still advances.
        steady = steady && history.steadyFrames >= kSteadyFrames;
        if (steady)
            count = i + 1;
    }
    return count;
}

bool BackLayerCache::allocate(const QSize& size, const Make& make)
{
    if (m_framebuffer != 0 && size == m_size && make == m_make)
        return true;
    releaseGL();
    // Older errors are drained so that the check at the end reports this allocation, including
    // storage that ran out of memory.
    clearGLErrors();
    GLint previousRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_colour = makeRenderbuffer(make.colour, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    if (make.packedDepthStencil) {
        m_depth = makeRenderbuffer(make.depth, size);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    } else {
        if (make.depth != 0) {
            m_depth = makeRenderbuffer(make.depth, size);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        }
        if (make.stencil != 0) {
            m_stencil = makeRenderbuffer(make.stencil, size);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencil);
        }
    }
    // The renderbuffer binding is put back here; the new framebuffer stays bound, and draw()
    // rebinds the target.
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
    m_size = size;
    m_make = make;
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
}

bool BackLayerCache::fill(qsizetype count, const std::function<void(qsizetype)>& drawBack)
{
    // The viewport and every other piece of state stay as the frame set them:
    // only the framebuffer drawn into differs.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    drawBack(count);
    if (glGetError() != GL_NO_ERROR)
        return false;
    ++m_fills;
    return true;
}

bool BackLayerCache::copyTo(GLuint framebuffer)
{
    clearGLErrors();
    // The whole buffer, letterbox bars and all, as the clear would have left it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // Equal rectangles make this an unscaled copy. Only colour is transferred, so the target's
    // depth and stencil keep their contents.
    glBlitFramebuffer(0, 0, m_size.width(), m_size.height(), 0, 0, m_size.width(), m_size.height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (glGetError() != GL_NO_ERROR)
        return false;
    ++m_copies;
    return true;
}

// The framebuffer stays allocated for reuse, but layers must earn their steadiness again. The
// remembered failed size is kept too.
void BackLayerCache::invalidate()
{
    m_valid = false;
    m_history.clear();
}

void BackLayerCache::releaseGL()
{
    if (m_framebuffer != 0 && glDeleteFramebuffers)
        glDeleteFramebuffers(1, &m_framebuffer);
    for (GLuint* renderbuffer : {&m_colour, &m_depth, &m_stencil}) {
        if (*renderbuffer != 0 && glDeleteRenderbuffers)
            glDeleteRenderbuffers(1, renderbuffer);
    }
    // Zeroed names make a repeated call harmless and force allocate() to build anew.
    m_framebuffer = 0;
    m_colour = m_depth = m_stencil = 0;
    m_size = QSize();
    m_make = Make();
    m_valid = false;
}
