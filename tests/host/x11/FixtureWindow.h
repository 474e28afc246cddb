/*
 * Starts a child program over two pipes and keeps the id of the window it reports. The constructor
 * blocks until the child's first line, "ready" and the id, so a test checks ok() before using the
 * window. Command() then sends one line and blocks for one line of answer. Close(), which the
 * destructor also runs, ends the child's input and waits for it to exit.
 */
#pragma once
// Test helper: a window owned by another process (the vfixture program), of one colour.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testing_x11 {

class FixtureWindow {
public:
    FixtureWindow(int x, int y, int width, int height, unsigned colour, const std::string& title,
                  bool overrideRedirect = false) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // If the child kept its copy of this write end, its own input would never reach end of
        // file.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06x", colour);
        std::vector<std::string> args{VFIXTURE_PATH, std::to_string(x), std::to_string(y), std::to_string(width),
                                      std::to_string(height), hex, title};
        if (overrideRedirect) args.push_back("override");
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change from here until
        // the spawn.
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, VFIXTURE_PATH, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Without closing the child's ends here, a child that dies early would leave fgets waiting
        // instead of seeing end of file.
        close(in[0]);
        close(out[1]);
        m_in = fdopen(in[1], "w");
        m_out = fdopen(out[0], "r");
        char line[128] = {};
        // Calling rfind with position 0 tests for a prefix, and the number starts after its 6
        // characters. On a failure the id stays 0.
        if (m_pid > 0 && std::fgets(line, sizeof line, m_out) && std::string(line).rfind("ready ", 0) == 0)
            m_window = std::strtoul(line + 6, nullptr, 10);
    }
    ~FixtureWindow() { Close(); }

    unsigned long id() const { return m_window; }
    int pid() const { return m_pid; }
    bool ok() const { return m_window != 0; }

    bool Command(const std::string& command) {
        if (!m_in) return false;
        std::fprintf(m_in, "%s\n", command.c_str());
        std::fflush(m_in);
        char line[64] = {};
        return std::fgets(line, sizeof line, m_out) != nullptr;
    }
    bool Move(int x, int y) { return Command("move " + std::to_string(x) + " " + std::to_string(y)); }

    // Destroys the window and waits for the program to end.
    void Close() {
        // Input is closed before waiting, because a child still reading commands would otherwise
        // never exit.
        if (m_in) {
            std::fclose(m_in);
            m_in = nullptr;
        }
        if (m_pid > 0) {
            int status;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_out) {
            std::fclose(m_out);
            m_out = nullptr;
        }
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    unsigned long m_window = 0;
};

}  // namespace testing_x11
