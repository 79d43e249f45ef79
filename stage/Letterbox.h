// The part of the framebuffer the picture takes: the largest centred 4:3
// area, bars of the clear colour around it, and the 4:3 view (1 x 0.75 view
// units) mapped onto it.
#pragma once

#include <QRect>
#include <QSize>

class Letterbox
{
public:
    // Largest centred 4:3 area of a w x h framebuffer, as (x, y, width, height).
    static QRect viewportFor(int w, int h);

    // Fits the letterbox to a framebuffer of that size in device pixels;
    // false, changing nothing, when it is fitted to that size already.
    bool fit(const QSize& deviceSize);
    QRect viewport() const { return m_viewport; }
    // The framebuffer's size the letterbox was fitted to.
    QSize deviceSize() const { return m_deviceSize; }

    // Sets the viewport to the letterbox on the current context.
    void apply() const;
    // The 4:3 view inside the given viewport of the current context: makes
    // GL_MODELVIEW current and loads the view into it (the projection matrix
    // is never touched), and sets the viewport.
    static void setUpView(const QRect& viewport);

private:
    QRect m_viewport;
    QSize m_deviceSize;
};
