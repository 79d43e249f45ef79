// The full-view image layer at the back of the show; it brings its pictures
// and picks one every drawn frame from a table of times it is given.
#pragma once

#include "scene/KvexImageNode.h"

#include <QList>
#include <QString>

class Background : public KvexImageNode
{
public:
    // A picture to read from `path` and register under `name`.
    struct Picture
    {
        QString name;
        QString path;
    };
    // From `time` on, the layer shows the picture registered as `name`.
    struct Switch
    {
        double time = 0.0;
        QString name;
    };

    // Registers the pictures in the given order; the first is shown before the
    // first switch. `switches` run in order of time.
    Background(QObject* parent, const QList<Picture>& pictures, const QList<Switch>& switches,
               const char* name = nullptr);

    // Registry name of the texture shown at frame time t.
    QString textureNameAt(double t) const;

protected:
    void draw() override;
    bool addDrawKey(DrawKey* key) const override;

private:
    // The registered texture shown at frame time t.
    KvexTexture* pictureAt(double t) const;

    QString m_firstName;
    QList<Switch> m_switches;
};
