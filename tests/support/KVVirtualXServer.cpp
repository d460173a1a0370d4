/*
 * Starts Xvfb as a child process and learns its display number from a pipe named by -displayfd,
 * reading until a full line arrives or the time allowed runs out. When this fails, m_why gives a
 * reason and m_display stays empty, which is what Started() checks. The destructor stops the child
 * and waits for it whenever fork gave a pid.
 */
#include "KVVirtualXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvtest {

KVVirtualXServer::KVVirtualXServer(int width, int height, int depth, double seconds, int visualClass) {
    // The child inherits fds[1] and is told its number on the command line, while the parent reads
    // fds[0].
    int fds[2];
    if (pipe(fds) != 0) {
        m_why = "no pipe";
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // The server writes its display number to the pipe once it listens.
    // Without -noreset it starts over whenever its last client leaves,
    // and turns connections away meanwhile: SDL opens and closes one
    // before the one it keeps.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    if (visualClass >= 0) args.insert(args.end(), {"-cc", std::to_string(visualClass)});
    std::vector<char*> argv;
    // The pointers point into args, which must outlive execvp. The list ends with a null, as
    // execvp needs.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp("Xvfb", argv.data());
        // The status 127 from a failed exec is what the parent later reports as "Xvfb is not
        // installed".
        _exit(127);
    }
    // Closing the parent's copy of the write end lets read return 0 once the child closes it or
    // exits, so the loop does not block.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        m_why = "no process";
        return;
    }
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (number.find('\n') == std::string::npos) {
        // The deadline is fixed once, and each poll waits only what is left: with a 20 s limit and
        // 19.4 s gone, it waits 600 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof(c));
        if (n <= 0) break;
        number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        int status = 0;
        // WNOHANG does not block. A server that is still running but slow is reported as not
        // started, and m_pid stays set so the destructor still stops it.
        const bool ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        m_why = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed"
                                                                          : "Xvfb did not start";
        return;
    }
    // "5\n" gives ":5".
    m_display = ":" + number.substr(0, number.find('\n'));
}

KVVirtualXServer::~KVVirtualXServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // The blocking wait collects the child's exit, so no zombie process is left behind.
    waitpid(m_pid, &status, 0);
}

} // namespace kvtest
