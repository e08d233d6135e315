// Runs a program as a child of its own and writes the child's peak resident memory and CPU time
// to file descriptor 3: "<peak kB> <user us> <system us>". The benchmarks start every measured
// program through it: a program started straight from a benchmark (posix_spawn shares the
// benchmark's memory until exec) inherits the benchmark's own peak as its starting peak, while
// this small process hands its child a peak of a few hundred kilobytes.
// Usage: bench_spawn <program> [arguments...]; the exit status is the child's (127: not started).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 127;
    const pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        close(3);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t done;
    do {
        done = wait4(pid, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    if (done != pid)
        return 127;
    if (FILE *out = fdopen(3, "w")) {
        std::fprintf(out, "%ld %lld %lld\n", usage.ru_maxrss,
                     static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
                     static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec);
        std::fclose(out);
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
