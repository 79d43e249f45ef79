#include "stage/BackLayerCache.h"

namespace {

bool haveFramebufferObjects()
{
    return glGenFramebuffers && glDeleteFramebuffers && glBindFramebuffer && glFramebufferTexture2D
        && glCheckFramebufferStatus && glBlitFramebuffer;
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
    const qsizetype count = steadyCount(layers);
    bool draws = false;
    for (qsizetype i = 0; i < count; ++i)
        draws = draws || layers[i].draws;
    // A cache of the bare clear would save nothing.
    if (!draws || framebufferSize.isEmpty() || framebufferSize == m_failedSize || !haveFramebufferObjects())
        return 0;
    DrawKey key;
    const QRect viewport = currentViewport();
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
    if (!m_valid || count != m_cachedCount || key != m_cachedKey || framebufferSize != m_size) {
        m_valid = false;
        const bool filled = allocate(framebufferSize) && fill(count, drawBack);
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
        m_failedSize = framebufferSize;
        releaseGL();
        return 0;
    }
    return count;
}

qsizetype BackLayerCache::steadyCount(const QList<Layer>& layers)
{
    m_history.resize(layers.size());
    qsizetype count = 0;
    bool steady = true;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        History& history = m_history[i];
        if (history.key == layers[i].key) {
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

bool BackLayerCache::allocate(const QSize& size)
{
    if (m_texture != 0 && size == m_size)
        return true;
    releaseGL();
    // Errors left by earlier commands must not count against the cache.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // One level, so the driver keeps no mipmap chain.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    m_size = size;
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
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // The whole buffer, letterbox bars and all, as the clear would have left it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, m_size.width(), m_size.height(), 0, 0, m_size.width(), m_size.height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (glGetError() != GL_NO_ERROR)
        return false;
    ++m_copies;
    return true;
}

void BackLayerCache::invalidate()
{
    m_valid = false;
    m_history.clear();
}

void BackLayerCache::releaseGL()
{
    if (m_framebuffer != 0 && glDeleteFramebuffers)
        glDeleteFramebuffers(1, &m_framebuffer);
    if (m_texture != 0)
        glDeleteTextures(1, &m_texture);
    forgetGL();
}

void BackLayerCache::forgetGL()
{
    m_framebuffer = 0;
    m_texture = 0;
    m_size = QSize();
    m_valid = false;
}
