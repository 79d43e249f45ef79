// The show as exported: the same scene with no music, on a clock that the
// exporter sets from the frame number.
#pragma once

#include "show/Gorvak.h"

class ExportShow : public Gorvak
{
    Q_OBJECT

public:
    explicit ExportShow(const QString& dataDir);

    double currentTime() override { return m_time; }
    void setTime(double seconds) { m_time = seconds; }

private:
    double m_time = 0.0;
};
