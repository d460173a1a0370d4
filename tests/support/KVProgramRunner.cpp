/*
 * Runs the built program as a child process in a game directory and collects how it ended. Start
 * forks and execs it with a merged environment, with stdin from /dev/null and stdout and stderr
 * sent to files in the directory. Poll and Wait reap the child through Finish, which fills the
 * result and sets m_pid to -1, so a reaped id is never signalled or waited on again; the
 * destructor kills and reaps a child still running. m_since is set by Start and set again by each
 * Signal, so Wait's deadline counts from the latest of them. WaitUntilSignalsAreCaught and
 * CpuSecondsSoFar read /proc while the child lives.
 */
#include "KVProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// The parent's environment, copied into the child's.
extern char** environ;

namespace kvtest {
namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string KVProgramRunner::ProgramPath() { return std::string(KV_BINARY_DIR) + "/kelvane"; }

KVProgramRunner::KVProgramRunner(std::string gameDirectory) : m_directory(std::move(gameDirectory)) {}

// Kills a child not yet reaped and waits for it, so no zombie is left.
KVProgramRunner::~KVProgramRunner() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// A name already set keeps its place and gets the new value; the last call wins.
void KVProgramRunner::SetEnvironment(const std::string& name, const std::string& value) {
    for (auto& variable : m_environment) {
        if (variable.first == name) {
            variable.second = value;
            return;
        }
    }
    m_environment.emplace_back(name, value);
}

bool KVProgramRunner::Start() {
    const std::string program = ProgramPath();
    const std::string out = m_directory + "/stdout.txt";
    const std::string err = m_directory + "/stderr.txt";
    // The environment is made before the fork: the child only calls what
    // is safe between fork and exec.
    std::vector<std::pair<std::string, std::string>> given = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    // The test's variables replace the dummy-driver defaults. For example, SDL_VIDEODRIVER=x11
    // replaces "dummy", and a new name is appended.
    for (const auto& variable : m_environment) {
        bool replaced = false;
        for (auto& g : given) {
            if (g.first != variable.first) continue;
            g.second = variable.second;
            replaced = true;
        }
        if (!replaced) given.push_back(variable);
    }
    std::vector<std::string> variables;
    for (const auto& g : given) variables.push_back(g.first + "=" + g.second);
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool overridden = false;
        // Matching the prefix "NAME=" keeps SDL_AUDIODRIVER from also hiding a variable such as
        // SDL_AUDIODRIVERX.
        for (const auto& g : given) overridden = overridden || v.rfind(g.first + "=", 0) == 0;
        if (!overridden) variables.push_back(v);
    }
    std::vector<char*> envp;
    // envp points into the strings of `variables`, which are not changed again before execve reads
    // them.
    for (std::string& v : variables) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    m_since = Now();
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
        // Only async-signal-safe calls from here on.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        // Distinct exit codes tell failures apart in result.status: 126 for open or chdir, 125 for
        // setrlimit, 127 for execve.
        if (o < 0 || e < 0 || in < 0 || chdir(m_directory.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The program starts as from a shell: the signals of failed writes
        // at their defaults (an ignored one stays ignored across exec), and
        // the file-size limit asked for.
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        // A limit of 0 sets nothing, so the child inherits this process's limit.
        if (m_fileSizeLimit != 0) {
            struct rlimit limit = {rlim_t(m_fileSizeLimit), rlim_t(m_fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    return true;
}

bool KVProgramRunner::WaitUntilSignalsAreCaught(double seconds) {
    const std::string status = "/proc/" + std::to_string(m_pid) + "/status";
    const std::string image = "/proc/" + std::to_string(m_pid) + "/exe";
    // SigCgt is a hex mask in which bit n-1 stands for signal n. SIGTERM is 15, so this is bit 14,
    // 0x4000.
    const unsigned long long termBit = 1ull << (SIGTERM - 1);
    const double end = Now() + seconds;
    while (Now() < end) {
        // Until its exec the child is a copy of this process, whose handlers
        // (a game a test started in this process installs the program's
        // own) say nothing of the program's.
        std::error_code error;
        const bool program = std::filesystem::equivalent(image, ProgramPath(), error);
        std::ifstream in(status);
        std::string line;
        // If the status file cannot be read, `alive` stays false, so a process that is gone gives
        // false at once.
        bool alive = false;
        bool caught = false;
        while (std::getline(in, line)) {
            // A zombie's state holds 'Z'; it has exited and can catch nothing.
            if (line.rfind("State:", 0) == 0) alive = line.find('Z') == std::string::npos;
            if (line.rfind("SigCgt:", 0) == 0) caught = (std::stoull(line.substr(7), nullptr, 16) & termBit) != 0;
        }
        if (!alive) return false;
        if (program && caught) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void KVProgramRunner::Signal(int signal) {
    // Never 0 or -1: those would signal this process's group, or every
    // process the user may signal, once the program has been reaped.
    if (m_pid > 0) kill(m_pid, signal);
    // Restarts Wait's clock, so a following Wait measures from the signal.
    m_since = Now();
}

void KVProgramRunner::Finish(int status, const struct rusage& usage, KVProgramResult* out) {
    out->seconds = Now() - m_since;
    m_pid = -1;
    out->exited = WIFEXITED(status);
    // status is -1 unless the child exited. signal is 0 unless a signal ended it.
    out->status = out->exited ? WEXITSTATUS(status) : -1;
    out->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // User and system times are added. For example, 1.4 s plus 0.3 s and 600000 µs plus 500000 µs
    // give 2.8 s.
    out->cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    out->out = ReadAll(m_directory + "/stdout.txt");
    out->err = ReadAll(m_directory + "/stderr.txt");
}

bool KVProgramRunner::Poll(KVProgramResult* out) {
    // False once the child has been reaped, or when it was never started. Otherwise WNOHANG
    // returns at once while the child runs.
    if (m_pid <= 0) return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(m_pid, &status, WNOHANG, &usage) != m_pid) return false;
    Finish(status, usage, out);
    return true;
}

double KVProgramRunner::CpuSecondsSoFar() const {
    // -1 when there is no live child, or when the stat line cannot be parsed.
    if (m_pid <= 0) return -1.0;
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may hold spaces; the fields after it are
    // state (3), ... utime (14) and stime (15).
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Numbering starts at 3 because the first field after ")" is the state.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::stoull(field);
        if (number == 15) system = std::stoull(field);
    }
    if (!fields) return -1.0;
    // Clock ticks over ticks per second: 250 ticks at 100 per second give 2.5 s.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

KVProgramResult KVProgramRunner::Wait(double seconds) {
    KVProgramResult result;
    const double end = m_since + seconds;
    while (Now() < end) {
        if (Poll(&result)) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last poll after the deadline. If the child still runs, it is killed, reaped with a
    // blocking wait and marked as hung.
    if (Poll(&result) || m_pid <= 0) return result;
    kill(m_pid, SIGKILL);
    int status = 0;
    struct rusage usage {};
    wait4(m_pid, &status, 0, &usage);
    Finish(status, usage, &result);
    result.hung = true;
    return result;
}

KVProgramResult KVProgramRunner::Run(const std::string& gameDirectory, double seconds) {
    KVProgramRunner runner(gameDirectory);
    // A failed start gives a default result.
    if (!runner.Start()) return KVProgramResult();
    return runner.Wait(seconds);
}

} // namespace kvtest
