// Draws the show's frames offscreen and reads them back: the show's scene on
// an EGL context with no display, letterboxed into a framebuffer of the export's size exactly as the
// window letterboxes it. One per process: the texture registry it uploads to is
// process-wide.
#pragma once

#include "export/draw/OffscreenContext.h"
#include "stage/Letterbox.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class BackLayerCache;
class SilentShow;

class FrameRenderer
{
public:
    // The show reads its images and music from dataDir.
    explicit FrameRenderer(const QString& dataDir = QStringLiteral("data"));
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Builds the show, makes the context and uploads the textures. Needs a
    // QApplication (the show is a widget, never shown).
    bool open(QString* error);
    bool isOpen() const { return m_show != nullptr; }
    QString dataDir() const { return m_dataDir; }

    bool setSize(const QSize& size, QString* error);
    // Draws this tile of the picture made for a wall of screens, the size
    // being one tile's (Letterbox::tileViewFor()); a wall of one by default.
    void setWall(const WallTile& wall);
    const WallTile& wall() const { return m_wall; }
    QSize size() const { return m_context.size(); }
    // Opens the renderer when it is not yet, and sets the size when it
    // differs. False with the reason, "cannot draw offscreen: ...", and the
    // export's status for it: 1 for no OpenGL at all (a failure of this
    // machine), 2 for a size the driver cannot draw (a bad request).
    bool prepare(const QSize& size, QString* error, int* status);

    // Draws the frame at this time of the show. False with the reason when
    // OpenGL reported an error while drawing it (a command it refused, no
    // memory, a lost context): the picture is not the show's.
    bool draw(double seconds, QString* error);
    // Each frame drawn stands for this many of the show's (a drawing worker
    // draws every Nth): see BackLayerCache::setFrameStep. Once open.
    void setFrameStep(int frames);
    // The last frame drawn, 0xAARRGGBB words in this machine's byte order
    // (OffscreenContext::read), bottom row first. False with the
    // reason when OpenGL reported an error reading it.
    bool read(unsigned char* bgra, QString* error) const;
    // Both: the frame at this time drawn and read into `bgra`. False with
    // the reason, "cannot draw offscreen: ..." (the export's status 1).
    bool render(double seconds, unsigned char* bgra, QString* error);

    // Called in every frame after the scene is drawn, with the frame's time,
    // before OpenGL's errors are read. The GL tests make a call OpenGL
    // refuses here, as a broken driver or a lost context would.
    using DrawHook = std::function<void(double seconds)>;
    void setDrawHook(DrawHook hook) { m_drawHook = std::move(hook); }

    // The still back of the picture, kept between frames as on screen.
    const BackLayerCache& backLayerCache() const;

private:
    // The first error OpenGL reports, named, or empty; the rest are dropped
    // with it, so the next frame starts clean.
    static QString pendingError();

    // Declared before the show so that the show, whose nodes free textures,
    // goes first while the context is still current.
    OffscreenContext m_context;
    std::unique_ptr<SilentShow> m_show;
    QString m_dataDir;
    DrawHook m_drawHook;
    WallTile m_wall;
};
