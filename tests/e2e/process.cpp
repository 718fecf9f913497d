/*
 * Starts child processes and exchanges data with them through pipes. tool() builds the argument
 * words and spawn() forks and executes them, handing back a Child that holds the pid and the
 * parent's pipe ends, which the caller must close. waitFor() collects the pid, so it comes last;
 * hasExited() may look before that without taking the status. run() does the whole sequence for a
 * child with fixed input, gathering both outputs as it feeds it.
 */
#include "tests/e2e/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The build's emulator, or the one P7_TEST_EMULATOR gives: empty on the
// booted unit, which runs the programs as they are.
std::vector<std::string> emulatorWords()
{
    std::vector<std::string> words;
    const char* given = std::getenv("P7_TEST_EMULATOR");
    // A variable that is set but empty still wins over the built-in words and so forces a native
    // run. Empty parts are dropped: "a||b" gives two words.
    std::stringstream in(given ? given : P7_EMULATOR);  // '|'-separated, empty when native
    for (std::string word; std::getline(in, word, '|');)
        if (!word.empty())
            words.push_back(word);
    return words;
}

// Reads errno, so it must come straight after the failed call.
[[noreturn]] void broken(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

bool emulated() { return !emulatorWords().empty(); }

std::vector<std::string> tool(const std::string& binary, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = emulatorWords();
    argv.push_back(binary);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

Child spawn(const std::vector<std::string>& argv, Child fds)
{
    // A child that exits before it reads its input (a refused run) must not
    // end the test with SIGPIPE: the write fails with EPIPE instead.
    static const bool noSigpipe = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)noSigpipe;
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    int* given[3] = {&fds.in, &fds.out, &fds.err};
    // Close-on-exec keeps the parent's ends out of the executed program; a child holding the write
    // end of its own input would never see end of file. The copies dup2 makes do not carry the
    // flag.
    for (int i = 0; i < 3; ++i)
        if (*given[i] == Child::kPipe && ::pipe2(pipes[i], O_CLOEXEC) != 0)
            broken("pipe");
    // Built before the fork, since allocating in the child of a threaded process can deadlock. The
    // pointers lead into argv's strings, and argv must not be empty.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        broken("fork");
    if (pid == 0) {
        for (int i = 0; i < 3; ++i) {
            if (*given[i] == Child::kClosed) {
                ::close(i);
                continue;
            }
            // A pipe's end 0 reads and end 1 writes: the child reads its input and writes the
            // other two.
            const int fd = *given[i] == Child::kPipe ? pipes[i][i == 0 ? 0 : 1] : *given[i];
            ::dup2(fd, i);
        }
        ::signal(SIGPIPE, SIG_DFL);
        // Whatever the test itself was started with (a CI runner's nohup).
        for (const int stop : {SIGINT, SIGTERM, SIGHUP})
            ::signal(stop, stop == fds.ignored ? SIG_IGN : SIG_DFL);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    Child child;
    child.pid = pid;
    int* mine[3] = {&child.in, &child.out, &child.err};
    // The parent must drop the child's ends: while it held a write end of the child's output,
    // reading that pipe would never reach end of file.
    for (int i = 0; i < 3; ++i) {
        if (*given[i] != Child::kPipe) {
            *mine[i] = *given[i] == Child::kClosed ? -1 : *given[i];
            continue;
        }
        ::close(pipes[i][i == 0 ? 0 : 1]);
        *mine[i] = pipes[i][i == 0 ? 1 : 0];
    }
    return child;
}

int waitFor(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A pid that was already collected ends here with -1 as well.
        if (done < 0 && errno != EINTR)
            return -1;
        // Tested after waitpid, so a child that has ended is reported even when the time is
        // already up. A killed child is collected too and leaves no zombie.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool hasExited(pid_t pid)
{
    // waitid also returns 0 when nothing has exited; si_pid then stays 0, which the comparison
    // tells apart.
    siginfo_t info{};
    // WNOWAIT: seen, not collected, so that waitFor still gets the status.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    // The condition is tried before the clock, so at least once even with zero patience.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string readAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // An error other than EINTR ends the text just as end of file does.
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool readLine(int fd, std::string& buffered, std::string& line, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before the clock or fd is looked at: "a\nb\nc" yields "a" and
        // leaves "b\nc" for the next call, which must pass the same buffer.
        const auto newline = buffered.find('\n');
        if (newline != std::string::npos) {
            line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return true;
        }
        // Worked out anew each round, so bytes that trickle in cannot stretch the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // An unfinished last line stays in `buffered`, where the caller can still find it.
        if (n <= 0)
            return false;
        buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

Outcome run(const std::vector<std::string>& argv, const std::string& input)
{
    Child child = spawn(argv);
    Outcome outcome;
    std::size_t written = 0;
    if (input.empty()) {
        ::close(child.in);
        child.in = -1;
    }
    // One loop for all three pipes, so that no full pipe can stall the child.
    while (child.out >= 0 || child.err >= 0) {
        // poll skips negative descriptors and reports no events for them, so closed pipes can keep
        // their places.
        pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {child.in, POLLOUT, 0}};
        if (::poll(fds, 3, 120000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a bare hang-up included: it reads 0 bytes, which closes
            // that pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? outcome.out : outcome.err).append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                (i == 0 ? child.out : child.err) = -1;
            }
        }
        if (child.in >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(child.in, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // Closing after the last byte gives the child its end of input. A failed write, such
            // as EPIPE, closes it too, while the output is still gathered.
            if (n < 0 || written == input.size()) {
                ::close(child.in);
                child.in = -1;
            }
        }
    }
    if (child.in >= 0)
        ::close(child.in);
    outcome.status = waitFor(child.pid);
    return outcome;
}

void writeAll(int fd, const void* bytes, std::size_t length)
{
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        // A write may take only part: if 4 of 10 bytes go, the next try starts at the fifth with 6
        // left.
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            broken("write");
        p += n;
        length -= static_cast<std::size_t>(n);
    }
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    // "a\nb" and "a\nb\n" both give two lines; an empty text gives none.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
