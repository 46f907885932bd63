// Runs a program on a private X server of its own, for tests of the real xcb platform:
//   vandrel_test_display <screen> <program> [arguments...]
// <screen> is Xvfb's "<width>x<height>x<depth>". DISPLAY names the server for the program;
// the server ends when the program has ended, and with this launcher however it ends (a test
// time limit's kill included), as does the program. The exit status is the program's (128+N
// for a signal N); 77 when no server can be started (the tests' skip code), with the reason.
// A listing of GoogleTest's cases (--gtest_list_tests among the arguments) needs no display
// and runs without a server.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/XvfbDisplay.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vandrel_test_display <screen> <program> [arguments...]\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::execv(argv[2], argv + 2);
            std::perror(argv[2]);
            return 127;
        }
    }
    vandrel::test::XvfbDisplay display(argv[1]);
    if (!display.reason().empty()) {
        std::printf("%s\n", display.reason().c_str());
        return 77;
    }
    ::setenv("DISPLAY", display.display().c_str(), 1);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        ::execv(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 1;
        }
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
