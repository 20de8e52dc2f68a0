// Runs a program and writes the CPU time and the peak memory of that process alone, as the kernel accounts
// them to it, to REPORT: "<user + system microseconds, all threads> <peak resident KB>". Exits with the
// program's status.
//   measure_run REPORT PROGRAM [ARGUMENT ...]
// GNU time gives CPU time in hundredths of a second, and a process waited for through it counts the
// start of time itself as well, several milliseconds on a small virtual machine. The peak is taken here for
// the same reason GNU time is used for it: a process started straight from a large one (a python running
// a benchmark) reports that one's peak as its own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure_run REPORT PROGRAM [ARGUMENT ...]\n");
    return 2;
  }
  pid_t pid = 0;
  if (const int failed = posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ); failed != 0) {
    std::fprintf(stderr, "measure_run: cannot start %s: %s\n", argv[2], std::strerror(failed));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("measure_run: wait4");
      return 1;
    }
  }
  const long long cpu =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  std::FILE* report = std::fopen(argv[1], "w");
  if (!report || std::fprintf(report, "%lld %ld\n", cpu, usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
    std::fprintf(stderr, "measure_run: cannot write %s\n", argv[1]);
    return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
