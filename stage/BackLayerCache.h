// The back of the picture kept from frame to frame. The nodes at the back of
// the scene often draw exactly what they drew the frames before (a background
// picture, an image standing still) while only the layers above them move.
// Once the back nodes' keys have held for a while, those nodes are drawn once
// more, with the frame's clear, into a framebuffer made like the one the frame
// is drawn into (its size, and the formats of its colour, depth and stencil
// buffers), and the following frames copy that into place instead of
// filtering their pictures again. Drawn through the same viewport into a
// framebuffer of the same make, they rasterise to the very same pixels, and
// the copy moves them unchanged: the frame is the same to the last bit.
//
// The make matters, not just the size: a driver may rasterise differently by
// what a framebuffer holds (Mesa 25's llvmpipe rounds a few of the show's
// filtered pixels one step apart in a framebuffer with a colour buffer alone
// and in one with depth and stencil too).
#pragma once

#include "scene/DrawKey.h"
#include "stage/FramebufferDescription.h"

#include <GL/glew.h>

#include <QRect>
#include <QSize>
#include <QVarLengthArray>

#include <functional>

class BackLayerCache
{
public:
    // One node from the back of the scene, as this frame draws it.
    struct Layer
    {
        DrawKey key;
        // False for a hidden node, which draws nothing.
        bool draws = false;
    };
    // Kept by the stage from frame to frame, so the keys keep their room.
    using Layers = QVarLengthArray<Layer, 16>;

    // Frames a node's key must have held before the node joins the cache:
    // long enough that a node moving in short bursts (a shake on the beat)
    // is left out rather than cached and dropped again and again.
    static constexpr int kSteadyFrames = 30;

    BackLayerCache() = default;
    BackLayerCache(const BackLayerCache&) = delete;
    BackLayerCache& operator=(const BackLayerCache&) = delete;

    // `layers` are the back nodes in drawing order, up to the first that must
    // be drawn every frame. Puts the steady ones among them, from the back on,
    // into `target`, the framebuffer bound for drawing, whose viewport is
    // `viewport`: copied from the cache, after drawing them into it with
    // `drawBack(n)` (which clears and draws the first n nodes) when it does
    // not hold them yet. Returns how many nodes it put in place; 0 means none,
    // not even the clear, and the caller draws the frame itself.
    qsizetype draw(const Layers& layers, const FramebufferDescription& target, const QRect& viewport,
                   const std::function<void(qsizetype)>& drawBack);

    // How many of the show's frames each drawn frame stands for: 1 on screen
    // and in a single export; an export's drawing worker that draws every
    // Nth frame counts a key's steadiness in the show's frames all the same.
    void setFrameStep(int frames) { m_frameStep = qMax(1, frames); }

    // Drops the cached pixels and the key history.
    void invalidate();
    // Deletes the OpenGL objects; the context they were made in must be current.
    void releaseGL();

    // How often back nodes were drawn into the cache, and copied from it.
    int fills() const { return m_fills; }
    int copies() const { return m_copies; }
    // How many nodes the cache holds (0 when it holds nothing).
    qsizetype cachedCount() const { return m_valid ? m_cachedCount : 0; }

private:
    struct History
    {
        DrawKey key;
        int steadyFrames = 0;
    };

    using Make = FramebufferDescription::Make;

    qsizetype steadyCount(const Layers& layers);
    bool allocate(const QSize& size, const Make& make);
    bool fill(qsizetype count, const std::function<void(qsizetype)>& drawBack);
    // False when the blit failed: the frame must be drawn directly.
    bool copyTo(GLuint framebuffer);

    QVarLengthArray<History, 16> m_history;
    int m_frameStep = 1;
    // This frame's key of what the cache would hold, and the key of what it holds.
    DrawKey m_key;
    DrawKey m_cachedKey;
    qsizetype m_cachedCount = 0;
    bool m_valid = false;
    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
    GLuint m_depth = 0;
    GLuint m_stencil = 0;
    QSize m_size;
    Make m_make;
    // A size the cache could not be made at; not tried again.
    QSize m_failedSize;
    int m_fills = 0;
    int m_copies = 0;
};
