// velmora-sync: velmora-admin's sync, run by velmora-admin with its own
// arguments. The only program that loads libcurl, libxml2 and TLS.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/caldav_http.h"
#include "admin/sync_run.h"
#include "i18n.h"

namespace {

volatile sig_atomic_t asked_to_end = 0;

// A sync asked to end (VelMora ending while it waits for it, Ctrl+C, a
// hang-up) stops as it does when the server goes away: between requests,
// with diary and state consistent, and never in the middle of a write.
void on_end(int sig) {
    if (asked_to_end == 0) asked_to_end = sig;
    cut_off_requests();
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file size limit a write must fail and be reported, with the
    // temp file removed, instead of the tool dying half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // A connection the server closed fails the request (libcurl is told not
    // to touch signals) instead of ending the sync.
    std::signal(SIGPIPE, SIG_IGN);
    init_locale();
    struct sigaction sa{};
    sa.sa_handler = on_end;
    sigemptyset(&sa.sa_mask);
    sigset_t ends;
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&ends, sig);
    }
    sigprocmask(SIG_UNBLOCK, &ends, nullptr);
    if (argc < 2 || std::string(argv[1]) != "sync") {
        std::fprintf(stderr, "%s%s\n", tr("usage: "), SYNC_USAGE);
        return 2;
    }
    const int status = sync_command(std::vector<std::string>(argv + 2, argv + argc));
    // Cut off, it ends by the signal that asked, as the caller expects.
    if (status != 0 && asked_to_end != 0) {
        const int sig = asked_to_end;
        std::fflush(nullptr);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return status;
}
