#include "stage/Letterbox.h"

#include <GL/glew.h>

QRect Letterbox::viewportFor(int w, int h)
{
    // The view's width over its height (1 x 0.75 view units).
    constexpr double kViewAspect = 4.0 / 3.0;
    const double aspect = double(w) / double(h);
    if (aspect == kViewAspect)
        return QRect(0, 0, w, h);
    if (aspect > kViewAspect) {
        // Wider than 4:3: full height, bars left and right.
        const int viewWidth = int(h * kViewAspect);
        return QRect((w - viewWidth) / 2, 0, viewWidth, h);
    }
    // Taller than 4:3 (or 0 x 0): full width, bars above and below.
    const int viewHeight = int(w * 0.75);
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
