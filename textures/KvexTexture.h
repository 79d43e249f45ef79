// One picture for drawing with OpenGL: the image padded to power-of-two sides,
// its OpenGL texture, and the texture matrix that maps a quad's (0..1, 0..1)
// texture coordinates exactly onto the picture. Shared by a manual reference count.
// The picture is held on the CPU only until it is uploaded: the driver keeps
// its own copy. When the context it went to is about to go, the texels come
// back from the driver into the picture, to go up again to the next one.
#pragma once

#include "textures/PendingImage.h"

#include <GL/glew.h>

#include <QImage>
#include <QSize>
#include <QString>

class QOpenGLContextGroup;

class KvexTexture
{
public:
    KvexTexture(const QImage& image, const QString& name);
    // The picture comes from a read still under way; the texture waits for it
    // where it first needs it (the upload, or any accessor of the picture),
    // except in bind().
    KvexTexture(PendingImage pending, const QString& name);

    KvexTexture(const KvexTexture&) = delete;
    KvexTexture& operator=(const KvexTexture&) = delete;

    // Replaces the picture (padding it) and drops any OpenGL texture.
    void setImage(const QImage& image);
    // Waits for a pending read, if any, and takes its picture (warning as
    // setImage() does when there is none).
    void waitForImage();
    // True when waitForImage() would not wait: no read is under way, or it has finished.
    bool imageReady() const { return m_pending.isReady(); }
    // A read of the picture has begun and not finished.
    bool imageUnderWay() const { return m_pending.isUnderWay(); }
    // A picture is still to be taken from a read.
    bool hasPendingRead() const { return m_pending.isPending(); }
    // Reads the picture on this thread if the pool has not started on it.
    bool readImageHereIfNotStarted() { return m_pending.readHereIfNotStarted(); }
    // Uploads the image if there is no OpenGL texture yet, then lets the CPU
    // copy go. Needs a current context.
    void makeGLTexture();
    // Binds the texture and loads its texture matrix; false, doing nothing, when
    // there is no OpenGL texture (after one upload attempt, when uploading on
    // bind was asked for). Leaves GL_MODELVIEW current. Never waits for a read
    // the pool has begun: the bind is put off (false, still uploading on a
    // later bind) and takeDeferredBinds() says so.
    bool bind();
    // True when a bind() was put off since the last call: a frame drawn
    // without a picture that is on its way, to be drawn again soon.
    static bool takeDeferredBinds();
    // With on, the next bind() without an OpenGL texture uploads first; any
    // upload attempt turns it off again, so a picture that is missing warns once.
    void setUploadOnBind(bool on) { m_uploadOnBind = on; }
    bool uploadOnBind() const { return m_uploadOnBind; }
    void deleteGLTexture();

    // The OpenGL of `group` is about to go, with one of its contexts current:
    // every texture made in it reads its texels back into its picture, frees
    // its OpenGL texture and uploads again when next bound (or when the next
    // set-up, KvexTextureManager::makeAllGLTextures(), reaches it). Textures
    // are made, uploaded and destroyed on the one thread that draws.
    static void releaseGLTextures(const QOpenGLContextGroup* group);
    // The same end when nothing will be drawn again (the program's stage
    // going at its exit): the OpenGL textures of `group` are freed and their
    // texels are not read back, so no CPU copy of every picture is made just
    // before the process ends. A texture left this way has no picture: it
    // draws nothing until it is given one again (setImage()).
    static void dropGLTextures(const QOpenGLContextGroup* group);

    void retain();
    // Destroys the texture (and its OpenGL texture: a context must be current)
    // when the count reaches 0.
    void release();

    QString name() const { return m_name; }
    int refCount() const { return m_refCount; }
    // The padded picture, top row first; null once uploaded.
    const QImage& image();
    // The picture's own size and its padded size (which stays after the upload).
    int width();
    int height();
    QSize paddedSize();
    GLuint glTexture() const { return m_glTexture; }
    // Changes whenever the OpenGL texture is made or deleted, and is never
    // the same for two textures: equal serials mean the same texels, even
    // where OpenGL hands out a deleted texture's name again.
    quint64 serial() const { return m_serial; }
    // 4 when the image has an alpha channel, else 3: the component count of the upload.
    int components();

private:
    ~KvexTexture();

    void takePicture(const QImage& padded, const QSize& size);
    // The picture can be had without waiting for the pool: read here when
    // the pool has not begun, finished, or nothing is pending.
    bool pictureAtHand();
    void renewSerial();
    // The texels back from the driver into m_image, the OpenGL texture freed.
    void takeTexelsBack();
    // Puts the texture at the head of the list of every texture there is.
    void joinLive();

    PendingImage m_pending;
    QImage m_image;
    // The picture's layout before its upload, which the texels come back in.
    QImage::Format m_format = QImage::Format_Invalid;
    int m_width = -1;
    int m_height = -1;
    QSize m_paddedSize;
    bool m_alpha = false;
    bool m_uploadOnBind = false;
    GLuint m_glTexture = 0;
    // The share group of the context the texture was made in; null when Qt
    // does not know it (the exporter's own EGL context).
    const QOpenGLContextGroup* m_glGroup = nullptr;
    quint64 m_serial = 0;
    QString m_name;
    int m_refCount = 0;
    // Every texture there is, for releaseGLTextures().
    KvexTexture* m_previousLive = nullptr;
    KvexTexture* m_nextLive = nullptr;
};

// Smallest power of two not below n (0 for n <= 0).
int nextPowerOfTwo(int n);

// Reads an image file into 32-bit ARGB drawn over black, with the file's own
// alpha (ImagePipeline's decode and overBlack); a null image when the file
// cannot be read.
QImage loadImage(const QString& path);
