// The show as exported: the same scene with no music (Gorvak's Music::Silent),
// on a clock that the exporter sets from the frame number.
#pragma once

#include "show/Gorvak.h"

class SilentShow : public Gorvak
{
    Q_OBJECT

public:
    explicit SilentShow(const QString& dataDir);

    double currentTime() override { return m_time; }
    void setTime(double seconds) { m_time = seconds; }

private:
    double m_time = 0.0;
};
