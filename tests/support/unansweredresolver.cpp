// A name resolver that never answers, for tests of what the program does
// when DNS is dead (a captive portal, a dead resolver, a firewall dropping
// DNS). Preloaded into a test's child process (LD_PRELOAD), it makes
// getaddrinfo() block for good on the one host name that
// KAVRO_TEST_UNANSWERED_HOST names, in whichever thread asks; every other
// name goes to the C library's resolver. When KAVRO_TEST_UNANSWERED_MARK names
// a file, that file is created as a lookup starts to block, so the test knows
// the program is waiting. The blocked thread ends with its process.
//
// Plain C++ without Qt and without the project's common settings: a
// sanitizer build must not put its runtime into this library, which is
// loaded into programs built without it.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void markBlocked()
{
    const char *mark = std::getenv("KAVRO_TEST_UNANSWERED_MARK");
    if (!mark || !*mark)
        return;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

extern "C" int getaddrinfo(
    const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    const char *unanswered = std::getenv("KAVRO_TEST_UNANSWERED_HOST");
    if (node && unanswered && *unanswered && std::strcmp(node, unanswered) == 0) {
        markBlocked();
        for (;;)
            ::pause();
    }
    using Resolver = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const Resolver resolve = reinterpret_cast<Resolver>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!resolve)
        return EAI_SYSTEM;
    return resolve(node, service, hints, result);
}
