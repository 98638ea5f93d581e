// kessomar2-headless programs started from a test or a benchmark, each under a deadline
// past which it is killed, so that nothing waits for ever.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

extern char** environ;

namespace net_programs {

using Clock = std::chrono::steady_clock;
constexpr double deadlineSeconds = 120;

// One kessomar2-headless, its standard output and error in files of the folder.
class Program {
public:
    Program(const TempDir& dir, const std::string& name, std::vector<std::string> args,
            std::vector<std::string> env = {})
        : out(dir.file(name + ".out")), err(dir.file(name + ".err"))
    {
        std::vector<std::string> argv{KESS_HEADLESS_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (std::string& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        // The player's folder (where a host keeps its game for a restart) is the test's.
        std::vector<std::string> envs{"XDG_DATA_HOME=" + dir.file("player")};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0)
                envs.push_back(*e);
        envs.insert(envs.begin(), env.begin(), env.end());
        std::vector<char*> e;
        for (std::string& s : envs)
            e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Stops from outside reach it even when this test was started with them ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        EXPECT_EQ(posix_spawn(&pid, a[0], &files, &attributes, a.data(), e.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }
    ~Program()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, or -1 when it had to be killed at the deadline.
    int wait()
    {
        const auto until = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
        while (status < 0) {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) == pid) {
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
                break;
            }
            if (Clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                status = 999;
                ADD_FAILURE() << "killed at the deadline: " << errors();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }
    void terminate() { signal(SIGTERM); }
    void signal(int number)
    {
        if (status < 0)
            kill(pid, number);
    }
    // The first line of its standard output (the host's invitation), once it is there.
    std::string firstLine()
    {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            std::ifstream in(out);
            std::string line;
            if (std::getline(in, line) && in)
                return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no invitation: " << errors();
        return "";
    }
    pid_t id() const { return pid; }
    std::string errors() const
    {
        std::ifstream in(err);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string out, err;
    pid_t pid = -1;
    int status = -1;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a recording without its comments: what any host plays back.
inline std::string keyLines(const std::string& recording)
{
    std::istringstream in(recording);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#", 0) != 0)
            out += line + "\n";
    return out;
}

}  // namespace net_programs
