// The part of the framebuffer the picture takes: the largest centred 4:3
// area, bars of the clear colour around it, and the 4:3 view (1 x 0.75 view
// units) mapped onto it.
#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

// One screen of a wall of screens: the wall is `columns` x `rows` tiles of
// one size, `bezelX` pixels hidden behind the frames between two columns and
// `bezelY` between two rows (in pixels of the tile's framebuffer). The
// picture is made for the whole wall, bezels included, and each tile shows
// its part of it. The default is a wall of one screen: the plain letterbox.
struct WallTile
{
    int columns = 1;
    int rows = 1;
    // 0-based, column 0 on the left, row 0 at the top.
    int column = 0;
    int row = 0;
    int bezelX = 0;
    int bezelY = 0;

    bool isWhole() const { return columns == 1 && rows == 1; }
    // The whole wall's size for tiles of this size, the bezels included.
    QSize wallSize(const QSize& tile) const;
    bool operator==(const WallTile& other) const;
    bool operator!=(const WallTile& other) const { return !(*this == other); }
};

// What a framebuffer shows of the 4:3 view: the viewport, in the
// framebuffer's pixels (x and y from the bottom left, as glViewport takes
// them), and the part of the view it shows, in view units (x from the left,
// y from the top; the whole view is 0, 0, 1, 0.75).
struct TileView
{
    QRect viewport;
    QRectF area;
};

class Letterbox
{
public:
    // The tile's view of the picture letterboxed into the whole wall: the
    // wall's letterbox cut to the tile, in the tile's pixels, and the part
    // of the view that falls there. Empty viewport when the tile shows only
    // bars. For a wall of one screen, viewportFor(w, h) and the whole view.
    static TileView tileViewFor(const QSize& tile, const WallTile& wall);

    // Largest centred 4:3 area of a w x h framebuffer, as (x, y, width, height).
    static QRect viewportFor(int w, int h);

    // Fits the letterbox to a framebuffer of that size in device pixels;
    // false, changing nothing, when it is fitted to that size already.
    bool fit(const QSize& deviceSize);
    // The letterbox shows this tile of a wall from the next fit() on.
    void setWall(const WallTile& wall);
    const WallTile& wall() const { return m_wall; }
    QRect viewport() const { return m_view.viewport; }
    const TileView& view() const { return m_view; }
    // The framebuffer's size the letterbox was fitted to.
    QSize deviceSize() const { return m_deviceSize; }

    // Sets the viewport to the letterbox on the current context.
    void apply() const;
    // The 4:3 view inside the given viewport of the current context: makes
    // GL_MODELVIEW current and loads the view into it (the projection matrix
    // is never touched), and sets the viewport.
    static void setUpView(const QRect& viewport);
    // The same for a tile's part of the view: glOrtho over that part.
    static void setUpView(const TileView& view);

private:
    TileView m_view;
    QSize m_deviceSize;
    WallTile m_wall;
};
