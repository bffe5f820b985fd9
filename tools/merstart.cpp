// merstart: starts the station program again once its old process has ended.
//
//   merstart PID[hide] PROGRAM [ARGUMENTS...]
//
// Waits (checking every 100 ms, for at most 60 seconds) until process PID has
// ended, then replaces itself with PROGRAM ARGUMENTS. "hide" directly after
// the number means the station was locked: the program is started locked
// again (--locked). A process that does not end in time is left alone and
// merstart gives up with a message on stderr.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// True while the process exists and is not a zombie waiting for its parent.
bool Alive(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

int Usage()
{
    std::fputs("Usage: merstart PID[hide] PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return Usage();
    const std::string first = argv[1];
    std::size_t digits = 0;
    while (digits < first.size() && first[digits] >= '0' && first[digits] <= '9')
        ++digits;
    const std::string rest = first.substr(digits);
    if (digits == 0 || digits > 9 || !(rest.empty() || rest == "hide"))
        return Usage();
    const pid_t pid = pid_t(std::strtol(first.substr(0, digits).c_str(), nullptr, 10));
    const bool hide = rest == "hide";

    using namespace std::chrono;
    // MERSTART_WAIT_SECONDS shortens the wait (tests).
    long wait = 60;
    if (const char* w = std::getenv("MERSTART_WAIT_SECONDS"); w && std::atol(w) > 0)
        wait = std::atol(w);
    const auto deadline = steady_clock::now() + seconds(wait);
    while (pid > 0 && Alive(pid)) {
        if (steady_clock::now() >= deadline) {
            std::fprintf(stderr, "merstart: process %d did not end within %ld seconds; not restarting.\n", int(pid), wait);
            return 1;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }

    std::vector<char*> args(argv + 2, argv + argc);
    std::string locked = "--locked";
    if (hide)
        args.push_back(locked.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "merstart: cannot start %s: %s\n", argv[2], std::strerror(errno));
    return 1;
}
