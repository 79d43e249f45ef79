// Base of everything the stage draws: a visible flag and a colour. The stage
// calls render() on its direct child nodes once per frame.
#pragma once

#include "scene/DrawKey.h"

#include <QObject>

class KvexNode : public QObject
{
    Q_OBJECT

public:
    explicit KvexNode(QObject* parent = nullptr, const char* name = nullptr);

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setColor(double red, double green, double blue);
    void setAlpha(double alpha) { m_alpha = alpha; }

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }

    // Draws the node if it is visible; otherwise issues nothing.
    void render();
    // Adds to `key` all that render() draws from this frame; false when its
    // pixels may change with nothing in its state changing (random numbers,
    // the sound), so the stage must draw it every frame. A hidden node draws
    // nothing and always has a key.
    bool addStillKey(DrawKey* key) const;

    // The current frame time in seconds.
    double time() const;

protected:
    virtual void draw() = 0;
    // What draw() depends on; nodes whose drawing is fixed by their state
    // override it. The default: none known, drawn every frame.
    virtual bool addDrawKey(DrawKey* key) const;

    bool m_visible = true;
    double m_alpha = 1.0;
    double m_red = 1.0;
    double m_green = 1.0;
    double m_blue = 1.0;
};
