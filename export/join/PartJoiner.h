// Joins videos that --render wrote of adjacent spans of the show into one,
// without encoding the picture again. check() reads every part (PartReader)
// and refuses, with one line naming the part and the reason, what does not
// fit: a file without a range in its metadata (PartRange), a picture of
// another codec than the joined file's container takes, of another size,
// rate or encoding than the first part's, a part that does not begin with a
// key frame or whose frames are not the ones its range says, a range outside
// the show, a hole or an overlap against the part before, or a part that is
// the output file itself (the join is renamed over the output at the end, so
// that part would be lost). The parts go in
// order of their start, whatever order they were named in. copy() then hands
// their packets to a MediaWriter, each part's frames after the frames before
// it; the writer makes the sound for the whole span.
#pragma once

#include "export/join/PartRange.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct AVCodecParameters;
struct ExportFormat;
class MediaWriter;

class PartJoiner
{
public:
    // `interrupted` tells whether the join is to stop (a signal came),
    // looked at between packets.
    explicit PartJoiner(bool (*interrupted)());
    ~PartJoiner();
    PartJoiner(const PartJoiner&) = delete;
    PartJoiner& operator=(const PartJoiner&) = delete;

    // Reads and checks `parts` for the file `output` of `format`, in a show
    // that ends at `showEnd` seconds. False with the one line, "cannot join
    // PART: REASON", when they do not fit together.
    bool check(const QStringList& parts, const QString& output, const ExportFormat& format, double showEnd,
               QString* refusal);

    // After check(): the joined span, its picture's size, how many parts,
    // and the stream parameters the writer's copied picture takes.
    PartRange range() const;
    QSize size() const;
    int partCount() const { return int(m_parts.size()); }
    const AVCodecParameters* videoParameters() const;

    // Copies every part's picture into `writer`, opened with
    // copiedVideo = videoParameters() at the range's rate. False with the
    // reason when reading or writing fails, with no reason when interrupted.
    bool copy(MediaWriter* writer, QString* error);

private:
    // The first of `parts` that is the file `output` names (the same device
    // and inode, whatever the names and links), or an empty string.
    static QString partThatIsOutput(const QStringList& parts, const QString& output);

    struct FreeParameters
    {
        void operator()(AVCodecParameters* parameters) const;
    };
    struct Part
    {
        QString path;
        PartRange range;
        std::unique_ptr<AVCodecParameters, FreeParameters> video;
    };

    // Opens one part and reads it through: its range, its picture's
    // parameters, and that its frames are the ones the range says.
    static bool readPart(const QString& path, Part* part, QString* reason);
    // Why `part` does not fit in the join at `index` of the ordered parts;
    // empty when it fits.
    QString fitProblem(size_t index, const ExportFormat& format, double showEnd) const;

    bool (*m_interrupted)() = nullptr;
    std::vector<Part> m_parts;
};
