#include "export/draw/SilentShow.h"

// The live show uploads its pictures one per frame after the first; an
// export uploads them all with the OpenGL set-up, before frame 0.
SilentShow::SilentShow(const QString& dataDir)
    : Gorvak(dataDir, 0.0, nullptr, UploadPacing::AtSetUp)
{
}
