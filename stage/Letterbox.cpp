#include "stage/Letterbox.h"

#include <GL/glew.h>

QRect Letterbox::viewportFor(int w, int h)
{
    // The view is 4:3 (1 x 0.75 view units). Whole numbers only: in floating
    // point, 4/3 is a little under itself, and x87's wider registers (i386)
    // then find 800x600 wider than 4:3 and give it a 799-pixel view.
    const qint64 across = qint64(w) * 3;
    const qint64 down = qint64(h) * 4;
    if (across == down)
        return QRect(0, 0, w, h);
    if (across > down) {
        // Wider than 4:3: full height, bars left and right.
        const int viewWidth = int(down / 3);
        return QRect((w - viewWidth) / 2, 0, viewWidth, h);
    }
    // Taller than 4:3 (or 0 x 0): full width, bars above and below.
    const int viewHeight = int(across / 4);
    return QRect(0, (h - viewHeight) / 2, w, viewHeight);
}

QSize WallTile::wallSize(const QSize& tile) const
{
    return QSize(tile.width() * columns + bezelX * (columns - 1), tile.height() * rows + bezelY * (rows - 1));
}

bool WallTile::operator==(const WallTile& other) const
{
    return columns == other.columns && rows == other.rows && column == other.column && row == other.row
        && bezelX == other.bezelX && bezelY == other.bezelY;
}

TileView Letterbox::tileViewFor(const QSize& tile, const WallTile& wall)
{
    const QSize whole = wall.wallSize(tile);
    // The wall's letterbox in the wall's pixels, from its bottom left as
    // OpenGL counts; row 0 is the top row.
    const QRect box = viewportFor(whole.width(), whole.height());
    const QRect own(wall.column * (tile.width() + wall.bezelX),
                    (wall.rows - 1 - wall.row) * (tile.height() + wall.bezelY), tile.width(), tile.height());
    const QRect shown = box & own;
    TileView view;
    if (shown.isEmpty() || box.isEmpty())
        return view;
    view.viewport = shown.translated(-own.topLeft());
    // The view maps x 0..1 onto the box's width and y 0..0.75, top down,
    // onto its height; the same map, cut to what the tile shows.
    const double left = double(shown.x() - box.x()) / box.width();
    const double right = double(shown.x() + shown.width() - box.x()) / box.width();
    const double top = 0.75 * double(box.y() + box.height() - (shown.y() + shown.height())) / box.height();
    const double bottom = 0.75 * double(box.y() + box.height() - shown.y()) / box.height();
    view.area = QRectF(QPointF(left, top), QPointF(right, bottom));
    return view;
}

bool Letterbox::fit(const QSize& deviceSize)
{
    if (deviceSize == m_deviceSize)
        return false;
    m_deviceSize = deviceSize;
    m_view = tileViewFor(deviceSize, m_wall);
    return true;
}

void Letterbox::setWall(const WallTile& wall)
{
    if (wall == m_wall)
        return;
    m_wall = wall;
    // Fitted again from the next fit(), whatever the size.
    m_deviceSize = QSize(-1, -1);
}

void Letterbox::apply() const
{
    const QRect& viewport = m_view.viewport;
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
}

void Letterbox::setUpView(const QRect& viewport)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    glOrtho(0.0, 1.0, 0.75, 0.0, 1.0, 0.0);
}

void Letterbox::setUpView(const TileView& view)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const QRect& viewport = view.viewport;
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    // A tile that shows only bars draws nothing (an empty viewport), and
    // glOrtho refuses an empty area.
    if (view.area.isEmpty())
        return;
    glOrtho(view.area.left(), view.area.right(), view.area.bottom(), view.area.top(), 1.0, 0.0);
}
