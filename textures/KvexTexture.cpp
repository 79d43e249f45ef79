#include "textures/KvexTexture.h"

#include "textures/ContextGroup.h"
#include "textures/GLErrors.h"
#include "textures/ImagePipeline.h"

#include <QtDebug>

#include <atomic>
#include <utility>

int nextPowerOfTwo(int n)
{
    return imagepipeline::nextPowerOfTwo(n);
}

QImage loadImage(const QString& path)
{
    return imagepipeline::overBlack(imagepipeline::decode(path));
}

namespace {

KvexTexture* s_firstLive = nullptr;

} // namespace

KvexTexture::KvexTexture(const QImage& image, const QString& name)
    : m_name(name)
{
    joinLive();
    renewSerial();
    setImage(image);
}

KvexTexture::KvexTexture(PendingImage pending, const QString& name)
    : m_pending(std::move(pending))
    , m_name(name)
{
    joinLive();
    renewSerial();
}

KvexTexture::~KvexTexture()
{
    deleteGLTexture();
    (m_previousLive ? m_previousLive->m_nextLive : s_firstLive) = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

void KvexTexture::joinLive()
{
    m_nextLive = std::exchange(s_firstLive, this);
    if (m_nextLive)
        m_nextLive->m_previousLive = this;
}

void KvexTexture::takePicture(const QImage& padded, const QSize& size)
{
    m_image = padded;
    m_width = size.width();
    m_height = size.height();
    m_paddedSize = padded.size();
    m_alpha = padded.hasAlphaChannel();
    m_format = padded.format();
}

void KvexTexture::waitForImage()
{
    if (!m_pending.isPending())
        return;
    const PaddedImage read = m_pending.take();
    if (read.image.isNull()) {
        qWarning("KvexTexture::setImage(): image is null.");
        return;
    }
    deleteGLTexture();
    takePicture(read.image, read.size);
}

void KvexTexture::setImage(const QImage& image)
{
    // A read still under way would otherwise land on top of this picture later.
    m_pending = PendingImage();
    if (image.isNull()) {
        qWarning("KvexTexture::setImage(): image is null.");
        return;
    }
    const PaddedImage padded = imagepipeline::pad(image);
    if (padded.image.isNull()) {
        qWarning("KvexTexture::setImage(): image is null.");
        return;
    }
    deleteGLTexture();
    takePicture(padded.image, padded.size);
}

const QImage& KvexTexture::image()
{
    waitForImage();
    return m_image;
}

int KvexTexture::width()
{
    waitForImage();
    return m_width;
}

int KvexTexture::height()
{
    waitForImage();
    return m_height;
}

QSize KvexTexture::paddedSize()
{
    waitForImage();
    return m_paddedSize;
}

int KvexTexture::components()
{
    waitForImage();
    return m_alpha ? 4 : 3;
}

namespace {

// Turns the rows upside down in place.
void flipRows(QImage& image)
{
    const size_t rowBytes = size_t(image.bytesPerLine());
    QByteArray spare(qsizetype(rowBytes), Qt::Uninitialized);
    for (int top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom) {
        uchar* a = image.scanLine(top);
        uchar* b = image.scanLine(bottom);
        memcpy(spare.data(), a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, spare.constData(), rowBytes);
    }
}

} // namespace

void KvexTexture::makeGLTexture()
{
    m_uploadOnBind = false;
    waitForImage();
    if (m_glTexture != 0)
        return;
    if (m_image.isNull()) {
        qWarning("KvexTexture::makeGLTexture(): m_image is null.");
        return;
    }

    clearGLErrors();
    glGenTextures(1, &m_glTexture);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        qWarning("KvexTexture::makeGLTexture(): glGenTextures() returned %d, aborting.", int(error));
        // Free the name so a later upload can try again instead of binding an
        // empty texture object forever.
        if (m_glTexture != 0)
            glDeleteTextures(1, &m_glTexture);
        m_glTexture = 0;
        return;
    }

    glBindTexture(GL_TEXTURE_2D, m_glTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    // The picture goes up as it is held: 32-bit ARGB words are OpenGL's BGRA
    // with the reversed packed type on any byte order, and colour values stay
    // as they are (a premultiplied image stays premultiplied). Other layouts
    // (only ever given directly, with power-of-two sides) are made so first.
    if (!imagepipeline::isPacked32(m_image.format()))
        m_image = m_image.convertToFormat(QImage::Format_ARGB32);
    // OpenGL's rows run from the bottom up. Turned in the one copy there is
    // (a caller still holding the same image makes this detach once).
    flipRows(m_image);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, m_alpha ? 4 : 3, m_image.width(), m_image.height(), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, m_image.constBits());
    if (glGetError() != GL_NO_ERROR) {
        // The driver took nothing (out of memory, say): keep the picture, the
        // right way up, for a later upload, and bind nothing meanwhile.
        flipRows(m_image);
        deleteGLTexture();
        return;
    }
    // The driver holds the texels now.
    m_image = QImage();
    m_glGroup = contextgroup::current();
    renewSerial();
}

void KvexTexture::releaseGLTextures(const QOpenGLContextGroup* group)
{
    for (KvexTexture* texture = s_firstLive; texture; texture = texture->m_nextLive) {
        if (texture->m_glTexture != 0 && texture->m_glGroup == group)
            texture->takeTexelsBack();
    }
}

void KvexTexture::dropGLTextures(const QOpenGLContextGroup* group)
{
    for (KvexTexture* texture = s_firstLive; texture; texture = texture->m_nextLive) {
        if (texture->m_glTexture != 0 && texture->m_glGroup == group) {
            texture->deleteGLTexture();
            texture->m_uploadOnBind = false;
        }
    }
}

void KvexTexture::takeTexelsBack()
{
    // 32-bit words as they went up: OpenGL's BGRA with the reversed packed
    // type; an opaque texture reads its alpha back as 1, which RGB32 wants.
    QImage texels(m_paddedSize, imagepipeline::isPacked32(m_format) ? m_format : QImage::Format_ARGB32);
    clearGLErrors();
    if (!texels.isNull()) {
        glBindTexture(GL_TEXTURE_2D, m_glTexture);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.bits());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    const bool read = !texels.isNull() && glGetError() == GL_NO_ERROR;
    deleteGLTexture();
    if (!read) {
        qWarning("KvexTexture::releaseGLTextures(): the texels of \"%s\" could not be read back; it draws nothing "
                 "until it is given a picture again.",
                 qPrintable(m_name));
        return;
    }
    flipRows(texels);
    m_image = texels;
    m_uploadOnBind = true;
}

namespace {

bool s_deferredBinds = false;

} // namespace

bool KvexTexture::pictureAtHand()
{
    return m_pending.readHereIfNotStarted() || m_pending.isReady();
}

bool KvexTexture::takeDeferredBinds()
{
    return std::exchange(s_deferredBinds, false);
}

bool KvexTexture::bind()
{
    if (m_glTexture == 0 && m_uploadOnBind) {
        // The pool reads at a lower priority than the caller's, and cannot be
        // raised again: waiting for it could stall the frame for as long as
        // anything else keeps the cores busy. The frame goes without it.
        if (!pictureAtHand()) {
            s_deferredBinds = true;
            return false;
        }
        makeGLTexture();
    }
    if (m_glTexture == 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, m_glTexture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    // Map quad coordinates 0..1 onto the centres of the picture's outer pixels;
    // t is negated because the rows were uploaded bottom-up (GL_REPEAT wraps it).
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    const double a = 1.0 / m_paddedSize.width();
    const double b = 1.0 / m_paddedSize.height();
    glScalef(float((m_width - 1) * a), float(-((m_height - 1) * b)), 1.0f);
    glTranslatef(float(0.5 * a), float(0.5 * b), 0.0f);
    glMatrixMode(GL_MODELVIEW);
    return true;
}

void KvexTexture::deleteGLTexture()
{
    if (m_glTexture != 0) {
        glDeleteTextures(1, &m_glTexture);
        m_glTexture = 0;
        m_glGroup = nullptr;
        renewSerial();
    }
}

void KvexTexture::renewSerial()
{
    static std::atomic<quint64> s_next{1};
    m_serial = s_next.fetch_add(1, std::memory_order_relaxed);
}

void KvexTexture::retain()
{
    ++m_refCount;
}

void KvexTexture::release()
{
    --m_refCount;
    if (m_refCount == 0)
        delete this;
}
