// The OpenGL stage: repaints as fast as the event loop allows; each repaint is
// one frame that advances the frame clock, runs the animators and draws the
// widget's child nodes in child order inside a centred 4:3 view.
#pragma once

#include "stage/BackLayerCache.h"
#include "stage/FrameLead.h"
#include "textures/UploadPacing.h"

#include <GL/glew.h>

#include <QOpenGLWidget>
#include <QRect>
#include <QSurfaceFormat>

class QTimer;
class QWindow;

class KvexWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    // `pacing` says when the registered textures upload (see UploadPacing).
    explicit KvexWidget(QWidget* parent = nullptr, const char* name = nullptr,
                        UploadPacing pacing = UploadPacing::AtSetUp);
    ~KvexWidget() override;

    // The format every stage is made with; main() sets it as the default
    // before the application object exists.
    static QSurfaceFormat defaultFormat();

    // Largest centred 4:3 area of a w x h framebuffer, as (x, y, width, height).
    static QRect viewportFor(int w, int h);

    // The letterbox in device pixels, for the framebuffer as last drawn.
    QRect viewport() const { return m_viewport; }

    // True once initializeGL() found OpenGL 1.2 and set up the state.
    bool isGLReady() const { return m_glReady; }
    UploadPacing uploadPacing() const { return m_uploadPacing; }

    virtual double currentTime();
    // Reads the clock for the frame about to be drawn (clockForFrame()) into
    // the frame clock, then runs the animators.
    virtual void advanceFrame();

    // The time from a frame's clock reading to its picture on screen, measured
    // on the frames this stage swaps; the show leads its clock by it.
    const FrameLead& frameLead() const { return m_frameLead; }

    // Stops or restarts the repaint timer. A frozen stage keeps showing its
    // last frame and draws again only when asked (update(), an expose).
    void setFrozen(bool frozen);
    bool isFrozen() const { return m_frozen; }

    // False while the window cannot be seen (minimized, unmapped, or covered
    // where the platform says so): the repaint loop then stands still and no
    // frame is drawn; it starts again when the window is exposed.
    bool isSeen() const { return m_seen; }
    // Frames drawn on screen so far (paintGL() calls), and how often the
    // repaint loop asked for one.
    int framesDrawn() const { return m_framesDrawn; }
    int repaintRequests() const { return m_repaintRequests; }

    // One frame without the flush: advance the clock and animators, clear, and
    // draw the direct child nodes. paintGL() and offscreen export both use it.
    // The back nodes that draw what they drew last frame come from the back
    // layer cache.
    void drawFrame();
    const BackLayerCache& backLayerCache() const { return m_backCache; }
    // With off, every node is drawn every frame (on by default).
    void setBackLayerCacheEnabled(bool enabled);

    // Called after every frame paintGL() draws, with the stage's context
    // current (null: nothing). For tests, which look there for OpenGL errors
    // the frame left pending, before Qt's own read-back drains them.
    static void setAfterFrameHook(void (*hook)(KvexWidget* stage));

    // Size of the colour buffer of the framebuffer object bound for drawing;
    // empty for the default framebuffer or when it cannot be asked.
    static QSize boundFramebufferSize();

    // The stage's OpenGL set-up on the current context: loads OpenGL, sets the
    // global state and readies the registered textures as `pacing` says
    // (uploads them all at AtSetUp). False without OpenGL 1.2.
    static bool setUpGL(UploadPacing pacing);
    // The 4:3 view inside the given viewport of the current context.
    static void setUpView(const QRect& viewport);

protected slots:
    void timeout();

protected:
    // The time of the frame about to be drawn: currentTime() here.
    virtual double clockForFrame();
    FrameLead& editFrameLead() { return m_frameLead; }

    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Follows the exposure of the window (see isSeen()).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the repaint timer while the stage is neither frozen nor unseen.
    void updateRepaintTimer();
    void fitViewport(const QSize& deviceSize);
    // The size the picture is made of: `bound` (boundFramebufferSize()), or
    // the widget's size in device pixels when that could not be asked.
    QSize deviceSizeOf(const QSize& bound) const;
    // drawFrame() for the framebuffer of the given boundFramebufferSize().
    void drawFrame(const QSize& boundSize);
    // After a painted frame, paced OnePerFrameOnceShown: from the second frame
    // the finished reads are taken, and once a frame is on screen one texture
    // uploads per frame until none is left.
    void paceUploads();

    // Fires whenever the event loop is idle: one repaint each time.
    QTimer* m_repaintTimer = nullptr;
    bool m_frozen = false;
    bool m_seen = true;
    // The window whose exposure is followed.
    QWindow* m_watchedWindow = nullptr;
    int m_framesDrawn = 0;
    int m_repaintRequests = 0;
    // QOpenGLWidget resets the viewport before every paintGL(), so the
    // letterbox is kept here and applied again at the start of each frame.
    QRect m_viewport;
    // The framebuffer's size in device pixels that m_viewport was made for.
    QSize m_deviceSize;
    bool m_glReady = false;
    BackLayerCache m_backCache;
    bool m_backCacheEnabled = true;
    FrameLead m_frameLead;
    UploadPacing m_uploadPacing = UploadPacing::AtSetUp;
    // Set once the first frame is on screen; paced uploads wait for it.
    bool m_onScreen = false;
    int m_framesPainted = 0;
    // Paced uploads still to do.
    bool m_uploading = true;
};
