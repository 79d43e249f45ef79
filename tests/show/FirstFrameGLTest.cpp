// The show's way to its first frame on screen: no picture uploads on the way
// (Qt draws twice before its first swap), then one per frame until all are in.
#include "support/GLTest.h"

#include "show/Gorvak.h"
#include "show/ShowFiles.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QSignalSpy>

namespace {

// The show's registry names for its pictures.
QStringList textureNames()
{
    QStringList names;
    for (const ShowFiles::Picture& picture : ShowFiles::kPictures)
        names << QLatin1String(picture.name);
    return names;
}

int uploadedCount()
{
    int uploaded = 0;
    for (const QString& name : textureNames()) {
        const KvexTexture* texture = KvexTextureManager::find(name);
        if (texture && texture->glTexture() != 0)
            ++uploaded;
    }
    return uploaded;
}

} // namespace

class FirstFrameGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void uploadsStartAfterTheFirstFrameIsOnScreen()
    {
        Gorvak show(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"));
        const QStringList names = textureNames();
        QCOMPARE(int(names.size()), int(ShowFiles::kPictureCount));
        for (const QString& name : names)
            QVERIFY2(KvexTextureManager::find(name), qPrintable(name));

        int uploadedAtFirstSwap = -1;
        QSignalSpy swaps(&show, &QOpenGLWidget::frameSwapped);
        connect(&show, &QOpenGLWidget::frameSwapped, &show, [&] {
            if (uploadedAtFirstSwap < 0)
                uploadedAtFirstSwap = uploadedCount();
        });
        show.resize(640, 480);
        show.show();
        QTRY_VERIFY(swaps.count() >= 1);
        QCOMPARE(uploadedAtFirstSwap, 0);

        // Then one picture per frame: all are in after as many more frames.
        QTRY_COMPARE(uploadedCount(), int(names.size()));
        QVERIFY(swaps.count() >= int(names.size()));
    }
};

KALMORIX_GL_TEST_MAIN(FirstFrameGLTest)
#include "FirstFrameGLTest.moc"
