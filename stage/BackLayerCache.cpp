/*
 * Copies an unchanging back part of the scene into the frame instead of drawing it again. Each
 * draw() first updates the key history to find how many back nodes are steady, then compares their
 * combined key, count, size and buffer formats with what the cache holds. On a mismatch it
 * allocates if needed and fills the cache through the caller's callback; either way it ends with a
 * blit into the caller's framebuffer. A failure releases the objects and returns 0, with the
 * caller's framebuffer bound again.
 */
#include "stage/BackLayerCache.h"

#include "textures/GLErrors.h"

namespace {

// GLEW leaves an entry point null when the context does not offer it, so testing the pointers
// shows whether the cache can work at all.
bool haveFramebufferObjects()
{
    return glGenFramebuffers && glDeleteFramebuffers && glBindFramebuffer && glFramebufferRenderbuffer
        && glCheckFramebufferStatus && glBlitFramebuffer && glGenRenderbuffers && glDeleteRenderbuffers
        && glBindRenderbuffer && glRenderbufferStorage && glGetFramebufferAttachmentParameteriv
        && glGetRenderbufferParameteriv;
}

// The internal format of what is attached at `attachment` of the framebuffer
// bound for drawing, and its object, in `name`; 0 when nothing is.
GLenum attachedFormat(GLenum attachment, GLint* name)
{
    GLint type = GL_NONE;
    *name = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    if (type == GL_NONE)
        return 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          name);
    GLint format = 0;
    if (type == GL_TEXTURE) {
        // The format can only be asked of the bound texture, so the binding is borrowed and put
        // back; the frame's own texture state is unchanged.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, GLuint(*name));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    } else if (type == GL_RENDERBUFFER) {
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(*name));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    }
    return GLenum(format);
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

QRect currentViewport()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return QRect(viewport[0], viewport[1], viewport[2], viewport[3]);
}

} // namespace

qsizetype BackLayerCache::draw(const QList<Layer>& layers, const QSize& framebufferSize,
                               const std::function<void(qsizetype)>& drawBack)
{
    // Runs before the tests below, so the history advances by one on every call, even when this
    // frame ends up drawn directly.
    const qsizetype count = steadyCount(layers);
    bool draws = false;
    for (qsizetype i = 0; i < count; ++i)
        draws = draws || layers[i].draws;
    // A cache of the bare clear would save nothing.
    if (!draws || framebufferSize.isEmpty() || framebufferSize == m_failedSize || !haveFramebufferObjects())
        return 0;
    DrawKey key;
    const QRect viewport = currentViewport();
    // The viewport is part of the key because the same nodes drawn through another viewport cover
    // other pixels.
    for (int value : {viewport.x(), viewport.y(), viewport.width(), viewport.height()})
        key.add(value);
    for (qsizetype i = 0; i < count; ++i)
        key.add(layers[i].key);

    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    // A blit into a multisampled buffer is an error: such a stage draws directly.
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (sampleBuffers != 0)
        return 0;
    // Read while the caller's framebuffer is still bound; allocate() binds the cache's own.
    const Make make = boundMake();
    if (!m_valid || count != m_cachedCount || key != m_cachedKey || framebufferSize != m_size || make != m_make) {
        m_valid = false;
        // fill() runs only on a complete framebuffer. Both steps leave the cache's framebuffer
        // bound, so the caller's is bound again before the result is looked at.
        const bool filled = allocate(framebufferSize, make) && fill(count, drawBack);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        if (!filled) {
            // Out of memory, say: the frames are drawn directly at this size.
            m_failedSize = framebufferSize;
            releaseGL();
            return 0;
        }
        m_cachedKey = key;
        m_cachedCount = count;
        m_valid = true;
    }
    if (!copyTo(GLuint(target))) {
        // Only the latest failed size is remembered; a frame of another size gets its own attempt.
        m_failedSize = framebufferSize;
        releaseGL();
        return 0;
    }
    return count;
}

// Counts the unbroken run of steady nodes from the back. With steady, steady, moving, steady the
// result is 2: the last node lies above a moving one and cannot be copied beneath it.
qsizetype BackLayerCache::steadyCount(const QList<Layer>& layers)
{
    // History goes by position, so a node inserted at the back shifts the others, and those whose
    // keys then differ start counting again.
    m_history.resize(layers.size());
    qsizetype count = 0;
    bool steady = true;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        History& history = m_history[i];
        if (history.key == layers[i].key) {
            // A key first seen in frame 0 reaches 30 in frame 30 and joins then. The cap keeps the
            // counter from growing without end.
            history.steadyFrames = qMin(history.steadyFrames + 1, kSteadyFrames);
        } else {
            history.key = layers[i].key;
            history.steadyFrames = 0;
        }
        steady = steady && history.steadyFrames >= kSteadyFrames;
        if (steady)
            count = i + 1;
    }
    return count;
}

BackLayerCache::Make BackLayerCache::boundMake()
{
    Make make;
    GLint colour = 0;
    GLint depth = 0;
    GLint stencil = 0;
    make.colour = attachedFormat(GL_COLOR_ATTACHMENT0, &colour);
    make.depth = attachedFormat(GL_DEPTH_ATTACHMENT, &depth);
    make.stencil = attachedFormat(GL_STENCIL_ATTACHMENT, &stencil);
    // The same object name on both attachments means one shared buffer. The depth test matters
    // because two missing attachments both have name 0.
    make.packedDepthStencil = make.depth != 0 && depth == stencil;
    // A colour buffer whose format cannot be asked: the usual 8 bits a channel.
    if (make.colour == 0)
        make.colour = GL_RGBA8;
    return make;
}

bool BackLayerCache::allocate(const QSize& size, const Make& make)
{
    // When only the keys changed, the existing buffers are kept and fill() draws over them.
    if (m_framebuffer != 0 && size == m_size && make == m_make)
        return true;
    releaseGL();
    // Errors left by earlier calls would otherwise be taken for a failed allocation at the end.
    clearGLErrors();
    GLint previousRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_colour = makeRenderbuffer(make.colour, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    // The shared buffer is kept in m_depth alone; m_stencil stays 0, so releaseGL() deletes it
    // once.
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
    // Equal rectangles mean no scaling. Only colour is copied; the target's depth and stencil keep
    // what they held.
    glBlitFramebuffer(0, 0, m_size.width(), m_size.height(), 0, 0, m_size.width(), m_size.height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (glGetError() != GL_NO_ERROR)
        return false;
    ++m_copies;
    return true;
}

// The OpenGL objects stay for reuse, but every node must hold its key for kSteadyFrames again
// before it is cached.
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
    forgetGL();
}

// With m_valid false, draw() ignores the old key and count and fills again before copying.
void BackLayerCache::forgetGL()
{
    m_framebuffer = 0;
    m_colour = m_depth = m_stencil = 0;
    m_size = QSize();
    m_make = Make();
    m_valid = false;
}
