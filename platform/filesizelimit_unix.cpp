// POSIX form of the file-size limit: SIGXFSZ caught by a handler that does
// nothing, so that write() past RLIMIT_FSIZE returns EFBIG instead. Caught,
// not ignored: a program this process starts (the application, the removal
// script) gets the signal's default back at exec, as it would have without
// us, while an ignored signal would stay ignored there.
#include "native_p.h"

#include <csignal>

namespace native {

namespace {
extern "C" void onFileSizeLimit(int)
{
}
} // namespace

void ignoreFileSizeLimitSignal()
{
    struct sigaction action {};
    action.sa_handler = onFileSizeLimit;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace native
