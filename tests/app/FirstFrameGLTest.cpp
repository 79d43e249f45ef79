// The show's way to its first frame on screen: no picture uploads on the way
// (Qt draws twice before its first swap), then one per frame until all are in.
#include "support/GLTest.h"

#include "show/Gorvak.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QSignalSpy>

#include <iterator>

namespace {

// The show's registry names for its pictures.
const char* const kTextures[] = {"bg", "bgs", "bghs", "gorvak1", "stjerne", "tuxschmux",
                                 "zub", "gorvak", "linux", "kalmorix", "slice1"};

int uploadedCount()
{
    int uploaded = 0;
    for (const char* name : kTextures) {
        const KvexTexture* texture = KvexTextureManager::find(QLatin1String(name));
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
    void uploadsStartAfterTheFirstFrameIsOnScreen()
    {
        Gorvak show(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"), 0.0,
                    Gorvak::Music::Silent);
        for (const char* name : kTextures)
            QVERIFY2(KvexTextureManager::find(QLatin1String(name)), name);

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
        QTRY_COMPARE(uploadedCount(), int(std::size(kTextures)));
        QVERIFY(swaps.count() >= int(std::size(kTextures)));
    }
};

KALMORIX_GL_TEST_MAIN(FirstFrameGLTest)
#include "FirstFrameGLTest.moc"
