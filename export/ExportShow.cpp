/*
 * Passes the base class the data folder, 0.0 and Music::Silent.
 */
#include "ExportShow.h"

ExportShow::ExportShow(const QString& dataDir)
    : Gorvak(dataDir, 0.0, Music::Silent)
{
}
