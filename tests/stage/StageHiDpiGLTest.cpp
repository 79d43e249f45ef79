// The letterbox on a high-density screen: at QT_SCALE_FACTOR=2 it covers the
// framebuffer's device pixels, and it follows a change of the screen's scale
// alone, which rebuilds the framebuffer without a resizeGL(). The scale is
// changed the way a desktop does it, through Xft/DPI in XSETTINGS, on an X
// server of this test's own so no other test sees it.
#include "support/GLTest.h"
#include "support/PrivateDisplay.h"

#include "scene/KvexRectNode.h"

#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace {

// A minimal XSETTINGS manager, as a desktop runs one: owns the selection
// _XSETTINGS_S0 and publishes Xft/DPI, whose changes Qt applies at once.
class XSettingsDpi
{
public:
    bool start(int dpi)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        const Window root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
        m_settings = XInternAtom(m_display, "_XSETTINGS_SETTINGS", False);
        set(dpi);
        const Atom selection = XInternAtom(m_display, "_XSETTINGS_S0", False);
        XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
        XSync(m_display, False);
        return XGetSelectionOwner(m_display, selection) == m_window;
    }

    ~XSettingsDpi()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // One integer setting, laid out as the XSETTINGS specification says.
    void set(int dpi)
    {
        ++m_serial;
        QByteArray data;
        auto card32 = [&data](quint32 v) { data.append(reinterpret_cast<const char*>(&v), 4); };
        const QByteArray name = "Xft/DPI";
        data.append(char(Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 1)).append(3, '\0');
        card32(m_serial);
        card32(1);
        data.append(char(0)).append(char(0));
        const quint16 length = quint16(name.size());
        data.append(reinterpret_cast<const char*>(&length), 2);
        data.append(name).append((4 - name.size() % 4) % 4, '\0');
        card32(m_serial);
        card32(quint32(dpi * 1024));
        XChangeProperty(m_display, m_window, m_settings, m_settings, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_settings = 0;
    quint32 m_serial = 0;
};

XSettingsDpi* s_settings = nullptr;

// Reads back the framebuffer Qt gave paintGL(), at its real size: after a
// change of scale alone it need not be the widget's size times the ratio,
// which is what grabFramebuffer() would read.
class ReadBackStage : public TestStage
{
public:
    int resizeCount() const { return m_resizes; }

    QImage drawnFrame()
    {
        grabFramebuffer();
        return m_drawn;
    }

protected:
    void resizeGL(int w, int h) override
    {
        ++m_resizes;
        TestStage::resizeGL(w, h);
    }

    void paintGL() override
    {
        TestStage::paintGL();
        // The colour buffer's own size, asked independently of the stage.
        GLint type = GL_NONE;
        GLint name = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        GLint w = 0;
        GLint h = 0;
        if (type == GL_TEXTURE) {
            glBindTexture(GL_TEXTURE_2D, GLuint(name));
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        m_drawn = QImage();
        if (w <= 0 || h <= 0)
            return;
        QImage image(w, h, QImage::Format_RGBA8888);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        m_drawn = image.mirrored().convertToFormat(QImage::Format_RGB32);
    }

private:
    int m_resizes = 0;
    QImage m_drawn;
};

// Red where the view is, black in the bars: checks the pixels just inside and
// just outside each edge of the expected letterbox of a device-sized frame.
QString letterboxFault(const QImage& frame)
{
    const QRect view = KvexWidget::viewportFor(frame.width(), frame.height());
    // Frame rows run top down; GL's viewport bottom up.
    const QRect rows(view.x(), frame.height() - view.y() - view.height(), view.width(), view.height());
    const QRgb red = qRgb(255, 0, 0);
    const QRgb black = qRgb(0, 0, 0);
    struct Probe
    {
        QPoint at;
        QRgb expected;
    };
    const Probe probes[] = {
        {rows.topLeft(), red},
        {rows.topRight(), red},
        {rows.bottomLeft(), red},
        {rows.bottomRight(), red},
        {rows.center(), red},
        {rows.topLeft() - QPoint(1, 0), black},
        {rows.topRight() + QPoint(1, 0), black},
        {rows.topLeft() - QPoint(0, 1), black},
        {rows.bottomLeft() + QPoint(0, 1), black},
    };
    for (const Probe& probe : probes) {
        if (!frame.rect().contains(probe.at))
            continue;
        const QRgb seen = frame.pixel(probe.at) | 0xFF000000u;
        if (seen != probe.expected)
            return QStringLiteral("frame %1x%2, view (%3,%4 %5x%6): pixel (%7,%8) is %9")
                .arg(frame.width())
                .arg(frame.height())
                .arg(view.x())
                .arg(view.y())
                .arg(view.width())
                .arg(view.height())
                .arg(probe.at.x())
                .arg(probe.at.y())
                .arg(seen, 8, 16, QLatin1Char('0'));
    }
    return QString();
}

} // namespace

class StageHiDpiGLTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReadBackStage> m_stage;

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
        QVERIFY(s_settings);
        m_stage = std::make_unique<ReadBackStage>();
        auto* view = new KvexRectNode(m_stage.get());
        view->setRect(0.0, 0.0, 1.0, 0.75);
        view->setColor(1.0, 0.0, 0.0);
        QVERIFY(m_stage->showAt(300, 200));
        QCOMPARE(m_stage->devicePixelRatioF(), 2.0);
    }

    void cleanupTestCase() { m_stage.reset(); }

    void coversTheDevicePixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(300, 200);
        QTest::newRow("tall") << QSize(200, 300);
        QTest::newRow("4:3") << QSize(320, 240);
        QTest::newRow("odd") << QSize(201, 149);
    }

    void coversTheDevicePixels()
    {
        QFETCH(QSize, size);
        m_stage->resize(size);
        QTRY_COMPARE(m_stage->size(), size);
        const QImage frame = m_stage->drawnFrame();
        QCOMPARE(frame.size(), size * 2);
        QCOMPARE(m_stage->viewport(), KvexWidget::viewportFor(size.width() * 2, size.height() * 2));
        const QString fault = letterboxFault(frame);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // 96 dpi is a scale of 1, so the screen's factor times QT_SCALE_FACTOR.
    // First the scale of the screen changes under the window: Qt 6.4 keeps
    // the framebuffer it has. Then Qt tells the widget its screen changed,
    // as after a move to another screen: it rebuilds the framebuffer at the
    // new scale, without a resizeGL(). The letterbox must fit both.
    void followsAChangeOfScaleAlone_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("144 dpi") << 144 << 3.0;
        QTest::newRow("back to 96 dpi") << 96 << 2.0;
        QTest::newRow("192 dpi") << 192 << 4.0;
    }

    void followsAChangeOfScaleAlone()
    {
        QFETCH(int, dpi);
        QFETCH(qreal, ratio);
        const QSize size(300, 200);
        m_stage->resize(size);
        QTRY_COMPARE(m_stage->size(), size);
        const QSize before = m_stage->drawnFrame().size();
        const int resizes = m_stage->resizeCount();

        s_settings->set(dpi);
        QTRY_COMPARE(m_stage->devicePixelRatioF(), ratio);
        QCOMPARE(m_stage->size(), size);
        QImage frame = m_stage->drawnFrame();
        QVERIFY(!frame.isNull());
        QString fault = letterboxFault(frame);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("same screen: ") + fault));

        QEvent screenChange(QEvent::ScreenChangeInternal);
        QCoreApplication::sendEvent(m_stage.get(), &screenChange);
        frame = m_stage->drawnFrame();
        QCOMPARE(frame.size(), size * ratio);
        QVERIFY(frame.size() != before);
        QCOMPARE(m_stage->resizeCount(), resizes);
        fault = letterboxFault(frame);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("framebuffer rebuilt: ") + fault));
    }
};

int main(int argc, char** argv)
{
    // The settings manager serves the whole X display: run on a private one.
    if (!onPrivateDisplay(argc, argv, "1280x1024x24"))
        return 1;
    // Qt looks for the settings manager once, when it connects.
    XSettingsDpi settings;
    if (settings.start(96))
        s_settings = &settings;
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    KvexWidget::setAfterFrameHook(&recordFrameGLErrors);
    QApplication app(argc, argv);
    StageHiDpiGLTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StageHiDpiGLTest.moc"
