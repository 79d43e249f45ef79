// A flat-coloured, axis-aligned rectangle in view units, displaced by an offset
// that animators set every frame.
#pragma once

#include "scene/KvexNode.h"
#include "scene/TexturedQuad.h"

class KvexRectNode : public KvexNode
{
public:
    explicit KvexRectNode(QObject* parent = nullptr, const char* name = nullptr);

    void setRect(double left, double top, double right, double bottom);
    // Replaces both displacements; they do not accumulate.
    void setOffset(double x, double y);

    double left() const { return m_left; }
    double top() const { return m_top; }
    double right() const { return m_right; }
    double bottom() const { return m_bottom; }
    double offsetX() const { return m_offsetX; }
    double offsetY() const { return m_offsetY; }

protected:
    void draw() override;
    bool addDrawKey(DrawKey* key) const override;
    // The rectangle with the offset added, as every frame draws it.
    TexturedQuad::Edges drawnEdges() const;

    double m_left = 0.0;
    double m_top = 0.0;
    double m_right = 0.0;
    double m_bottom = 0.0;
    double m_offsetX = 0.0;
    double m_offsetY = 0.0;
};
