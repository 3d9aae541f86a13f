#include "app/auto_sync.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/process.h"

bool auto_sync_wanted() {
    std::ifstream in("velmora-sync.conf");
    for (std::string line; std::getline(in, line);)
        if (line == "auto-sync=yes") return true;
    return false;
}

std::string run_auto_sync(int seconds) {
    const std::string dir = executable_directory();
    const std::string admin = dir + "/velmora-admin";
    if (dir.empty() || access(admin.c_str(), X_OK) != 0) return "Abgleich nicht möglich: velmora-admin fehlt"_cp;
    const pid_t pid = fork();
    if (pid < 0) return "Abgleich nicht möglich: kein neuer Prozess"_cp;
    if (pid == 0) {
        // Its report goes nowhere: the screen is VelMora's.
        const int none = open("/dev/null", O_RDWR);
        if (none >= 0) {
            dup2(none, 0);
            dup2(none, 1);
            dup2(none, 2);
        }
        execl(admin.c_str(), "velmora-admin", "sync", ".", static_cast<char*>(nullptr));
        _exit(127);
    }
    const long long deadline = monotonic_ms() + seconds * 1000LL;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (monotonic_ms() >= deadline) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            return "Abgleich abgebrochen: der Kalender-Server antwortet nicht in "_cp + std::to_string(seconds) +
                   " Sekunden"_cp;
        }
        usleep(20000);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return "Abgleich nicht möglich (velmora-admin sync meldet warum)"_cp;
}
