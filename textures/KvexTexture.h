// One picture for drawing with OpenGL: the image padded to power-of-two sides,
// its OpenGL texture, and the texture matrix that maps a quad's (0..1, 0..1)
// texture coordinates exactly onto the picture. Shared by a manual reference count.
#pragma once

#include <GL/glew.h>

#include <QImage>
#include <QString>

class KvexTexture
{
public:
    KvexTexture(const QImage& image, const QString& name);

    KvexTexture(const KvexTexture&) = delete;
    KvexTexture& operator=(const KvexTexture&) = delete;

    // Replaces the picture (padding it) and drops any OpenGL texture.
    void setImage(const QImage& image);
    // Uploads the image if there is no OpenGL texture yet. Needs a current context.
    void makeGLTexture();
    // Binds the texture and loads its texture matrix; false, doing nothing, when
    // there is no OpenGL texture. Leaves GL_MODELVIEW current.
    bool bind();
    void deleteGLTexture();

    void retain();
    // Destroys the texture (and its OpenGL texture: a context must be current)
    // when the count reaches 0.
    void release();

    QString name() const { return m_name; }
    int refCount() const { return m_refCount; }
    const QImage& image() const { return m_image; }
    const QImage& glImage() const { return m_glImage; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    GLuint glTexture() const { return m_glTexture; }
    // 4 when the image has an alpha channel, else 3: the component count of the upload.
    int components() const;

private:
    ~KvexTexture();

    QImage m_image;
    QImage m_glImage;
    int m_width = -1;
    int m_height = -1;
    GLuint m_glTexture = 0;
    QString m_name;
    int m_refCount = 0;
};

// Smallest power of two not below n (0 for n <= 0).
int nextPowerOfTwo(int n);

// Reads an image file into 32-bit ARGB with the file's own alpha; a null image
// when the file cannot be read.
QImage loadImage(const QString& path);
