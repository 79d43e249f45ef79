// QuietAudioLibraries: a silent alsa-lib error handler, set before SDL loads ALSA.
#include "sound/QuietAudioLibraries.h"

#include <dlfcn.h>

namespace {

// alsa-lib's snd_lib_error_handler_t is variadic; this one ignores everything.
extern "C" void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));

} // namespace

void QuietAudioLibraries::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Never closed: SDL dlopens the same library later and shares this
    // instance, handler included.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa)
        return;
    if (auto setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        setHandler(&silentAlsaError);
}
