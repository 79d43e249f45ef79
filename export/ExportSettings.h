// What an export writes: a video of a span of the show, the picture at one
// moment, or a video joined from parts that renders wrote. Filled in from the command line; the defaults here are the
// program's (its help shows them).
#pragma once

#include "stage/Letterbox.h"

#include <QSize>
#include <QString>
#include <QStringList>

struct ExportSettings
{
    enum class Kind { Video, Frame, Join };

    // The fault of a span that does not end after it begins: "--to (TO) must
    // come after --from (FROM)", TO as it was typed.
    static QString backwardsSpan(const QString& to, double from)
    {
        return QStringLiteral("--to (%1) must come after --from (%2)").arg(to).arg(from);
    }

    Kind kind = Kind::Video;
    // The video file (a format of ExportFormats.h) or the PNG file.
    QString file;
    // The videos a join takes, in any order.
    QStringList parts;
    // False: the video holds the picture alone, no sound stream.
    bool audio = true;
    // One tile's size when the picture is a tile of a wall.
    QSize size{1920, 1080};
    // The tile of a wall of screens the picture is (--wall, --tile,
    // --bezel); a wall of one screen by default.
    WallTile wall;
    int fps = 60;
    // The video's span in seconds of the show; a negative end means the end of
    // the show (the music and the time after it, ShowCues::kAfterMusic).
    double from = 0.0;
    double to = -1.0;
    // The moment of the still frame, in seconds of the show.
    double frameTime = 0.0;
    // Drawing workers (--jobs); 0 for as many as the machine has cores for.
    int jobs = 0;
    // The program a drawing worker runs (kalmorix-render --export-worker);
    // empty to draw every frame in this process.
    QString workerProgram;
    // --data as given; empty to look for the data as the show does.
    QString dataDir;
    // Where the program that finds the installed data lives, relative to this
    // executable's folder; empty when it is this executable.
    QString programDirFromHere;
};
