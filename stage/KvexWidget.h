// The OpenGL stage: repaints as fast as the event loop allows; each repaint is
// one frame that advances the frame clock, runs the animators and draws the
// widget's child nodes in child order inside a centred 4:3 view (Letterbox).
// Its context may be destroyed and made again by Qt (a new top-level window,
// say): what was made in it goes with it and comes back in the new one.
#pragma once

#include "stage/BackLayerCache.h"
#include "stage/ExposureWatch.h"
#include "stage/FrameLead.h"
#include "stage/FramebufferDescription.h"
#include "stage/Letterbox.h"
#include "stage/UploadPacer.h"
#include "textures/UploadPacing.h"

#include <GL/glew.h>

#include <QOpenGLWidget>
#include <QRect>
#include <QSurfaceFormat>

class QTimer;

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

    // Largest centred 4:3 area of a w x h framebuffer (Letterbox::viewportFor()).
    static QRect viewportFor(int w, int h) { return Letterbox::viewportFor(w, h); }

    // The letterbox in device pixels, for the framebuffer as last drawn.
    QRect viewport() const { return m_letterbox.viewport(); }
    // Draws this tile of a picture made for a wall of screens, the window's
    // framebuffer being one tile (Letterbox::tileViewFor()); a wall of one
    // screen by default.
    void setWall(const WallTile& wall);

    // True once initializeGL() found OpenGL 1.2 and set up the state, until
    // the context goes.
    bool isGLReady() const { return m_glReady; }
    UploadPacing uploadPacing() const { return m_uploadPacer.pacing(); }

    virtual double currentTime();
    // Reads the clock for the frame about to be drawn (clockForFrame()) into
    // the frame clock, then runs the animators.
    virtual void advanceFrame();

    // The time from a frame's clock reading to its picture on screen, measured
    // on the frames this stage swaps; the show leads its clock by it.
    const FrameLead& frameLead() const { return m_frameLead; }

    // Says that no picture is drawn in this process once this stage goes (the
    // program's one show, at its exit): its end then frees the textures'
    // OpenGL objects without reading their texels back for a next context,
    // which would hold a CPU copy of every picture (about 22 MB for our data)
    // at the last moment. A context that goes while the stage lives (another
    // top-level window) still keeps the texels. Off by default.
    void setPicturesEndWithStage(bool on) { m_picturesEndWithStage = on; }

    // Stops or restarts the repaint timer. A frozen stage keeps showing its
    // last frame and draws again only when asked (update(), an expose).
    void setFrozen(bool frozen);
    bool isFrozen() const { return m_frozen; }

    // False while the window cannot be seen (minimized, unmapped, or covered
    // where the platform says so): the repaint loop then stands still and no
    // frame is drawn; it starts again when the window is exposed.
    bool isSeen() const { return m_exposure.isSeen(); }
    // Frames drawn on screen so far (paintGL() calls), and how often the
    // repaint loop asked for one.
    int framesDrawn() const { return m_framesDrawn; }
    int repaintRequests() const { return m_repaintRequests; }

    // One frame without the flush, into the framebuffer bound for drawing
    // and the viewport set (the offscreen export's): advance the clock and
    // animators, clear, and draw the direct child nodes. The back nodes that
    // draw what they drew last frame come from the back layer cache. It asks
    // OpenGL what is bound each time; paintGL() keeps that between frames.
    void drawFrame();
    const BackLayerCache& backLayerCache() const { return m_backCache; }
    // See BackLayerCache::setFrameStep.
    void setBackLayerFrameStep(int frames) { m_backCache.setFrameStep(frames); }
    // With off, every node is drawn every frame (on by default).
    void setBackLayerCacheEnabled(bool enabled);

    // Called after every frame paintGL() draws, with the stage's context
    // current (null: nothing). For tests, which look there for OpenGL errors
    // the frame left pending, before Qt's own read-back drains them.
    static void setAfterFrameHook(void (*hook)(KvexWidget* stage));

    // The stage's OpenGL set-up on the current context: loads OpenGL, sets the
    // global state and readies the registered textures as `pacing` says
    // (uploads them all at AtSetUp). False without OpenGL 1.2.
    static bool setUpGL(UploadPacing pacing);
    // The 4:3 view inside the given viewport of the current context
    // (Letterbox::setUpView()).
    static void setUpView(const QRect& viewport) { Letterbox::setUpView(viewport); }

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

private:
    // Runs the repaint timer while the stage is neither frozen nor unseen.
    void updateRepaintTimer();
    // The window was exposed again or went to another screen.
    void pictureMoved();
    // Reads the framebuffer paintGL() draws into when it may have changed,
    // and fits the letterbox and the view to it.
    void followFramebuffer();
    // drawFrame() into the described framebuffer, through the viewport given.
    void drawFrame(const FramebufferDescription& target, const QRect& viewport);
    // The context is about to be destroyed: frees what was made in it, the
    // textures' texels kept for a next context or dropped.
    enum class TexelsAtEnd { Keep, Drop };
    void releaseGL(TexelsAtEnd texels);

    // Fires whenever the event loop is idle: one repaint each time.
    QTimer* m_repaintTimer = nullptr;
    bool m_frozen = false;
    ExposureWatch m_exposure;
    int m_framesDrawn = 0;
    int m_repaintRequests = 0;
    // QOpenGLWidget resets the viewport before every paintGL(), so the
    // letterbox is kept here and applied again at the start of each frame.
    Letterbox m_letterbox;
    // The framebuffer paintGL() draws into, asked once per framebuffer.
    FramebufferDescription m_framebuffer;
    // The widget's size in device pixels that m_framebuffer was read for.
    QSize m_framebufferWidgetSize;
    // Set when the framebuffer may have changed: a new context, a resize.
    bool m_framebufferStale = true;
    bool m_glReady = false;
    // To releaseGL() when the context is about to be destroyed.
    QMetaObject::Connection m_contextEnd;
    bool m_picturesEndWithStage = false;
    BackLayerCache m_backCache;
    bool m_backCacheEnabled = true;
    // The back nodes of the frame, kept so their keys keep their room.
    BackLayerCache::Layers m_backLayers;
    FrameLead m_frameLead;
    // Mesa's software rasterisers: the picture is on screen at the swap.
    bool m_presentsAtSwap = false;
    UploadPacer m_uploadPacer;
};
