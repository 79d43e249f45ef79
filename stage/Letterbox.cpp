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

bool Letterbox::fit(const QSize& deviceSize)
{
    if (deviceSize == m_deviceSize)
        return false;
    m_deviceSize = deviceSize;
    m_viewport = viewportFor(deviceSize.width(), deviceSize.height());
    return true;
}

void Letterbox::apply() const
{
    glViewport(m_viewport.x(), m_viewport.y(), m_viewport.width(), m_viewport.height());
}

void Letterbox::setUpView(const QRect& viewport)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
    glOrtho(0.0, 1.0, 0.75, 0.0, 1.0, 0.0);
}
