// The show against Qt's floor, measured side by side in one run: floor_empty
// (an empty full-screen QOpenGLWidget) and floor_show (the show as main()
// starts it) run alternately, each as a fresh process. For each it takes the
// time from just before exec to the first buffer swap, the peak resident
// memory (the kernel's count for the finished child), and the median frame
// time while the show plays from a fixed point; it prints per-run figures,
// the medians and the show/floor ratios.
//
//   bench_floor --dir BUILD/bench/floor [--runs N] [--seconds S] [--at T]
// Run from a directory that holds data/, inside an X server with a window manager.
#include "BenchOptions.h"
#include "Median.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Sample
{
    double firstSwapMs = -1.0;
    double peakMb = -1.0;
    double frameMs = -1.0;
    std::map<std::string, double> marksMs; // start-up moments, ms after exec
};

// Starts argv, reads its output to the end and reaps it.
bool runOnce(const std::vector<std::string>& args, Sample* sample)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const long long startNs = monotonicNs();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_floor: %s failed (status %d)\n", args[0].c_str(), status);
        return false;
    }
    sample->peakMb = double(usage.ru_maxrss) / 1024.0;
    long long swapNs = 0;
    if (const char* line = std::strstr(output.c_str(), "first_swap_ns "))
        swapNs = std::atoll(line + 14);
    if (swapNs > 0)
        sample->firstSwapMs = double(swapNs - startNs) * 1e-6;
    if (const char* line = std::strstr(output.c_str(), "frame_ms "))
        sample->frameMs = std::atof(line + 9);
    for (const char* line = std::strstr(output.c_str(), "mark "); line; line = std::strstr(line + 1, "\nmark ")) {
        if (*line == '\n')
            ++line;
        char name[64] = {};
        long long ns = 0;
        if (std::sscanf(line, "mark %63s %lld", name, &ns) == 2)
            sample->marksMs[name] = double(ns - startNs) * 1e-6;
    }
    return swapNs > 0;
}


struct Series
{
    std::vector<double> firstSwap;
    std::vector<double> peak;
    std::vector<double> frame;
    std::map<std::string, std::vector<double>> marks;

    void add(const Sample& s)
    {
        for (const auto& [name, ms] : s.marksMs)
            marks[name].push_back(ms);
        firstSwap.push_back(s.firstSwapMs);
        peak.push_back(s.peakMb);
        frame.push_back(s.frameMs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options(argc, argv, {"dir", "runs", "seconds", "at"});
    const std::string dir = options.text("dir", QStringLiteral(".")).toStdString();
    const int runs = options.whole("runs", 5);
    const std::string seconds = QString::number(options.number("seconds", 4)).toStdString();
    const std::string at = QString::number(options.number("at", 22)).toStdString();
    const std::vector<std::string> empty = {dir + "/floor_empty", "--seconds", seconds};
    const std::vector<std::string> show = {dir + "/floor_show", "--seconds", seconds, "--at", at};

    // A first run of each, not counted, so both start with the same files in the page cache.
    Sample warm;
    if (!runOnce(empty, &warm) || !runOnce(show, &warm))
        return 1;

    Series floor;
    Series scene;
    std::printf("%-4s %-6s %14s %10s %10s\n", "run", "what", "first swap ms", "peak MB", "frame ms");
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool isShow = (k == 0) == (run % 2 == 1);
            Sample s;
            if (!runOnce(isShow ? show : empty, &s))
                return 1;
            (isShow ? scene : floor).add(s);
            std::printf("%-4d %-6s %14.1f %10.1f %10.2f\n", run + 1, isShow ? "show" : "empty", s.firstSwapMs,
                        s.peakMb, s.frameMs);
        }
    }
    const double swapF = median(floor.firstSwap);
    const double swapS = median(scene.firstSwap);
    const double peakF = median(floor.peak);
    const double peakS = median(scene.peak);
    const double frameF = median(floor.frame);
    const double frameS = median(scene.frame);
    std::printf("\nmedians of %d alternating runs    empty Qt widget   the show   ratio\n", runs);
    std::printf("first buffer swap               %9.1f ms  %7.1f ms   %.2fx\n", swapF, swapS, swapS / swapF);
    std::printf("peak RSS                        %9.1f MB  %7.1f MB   +%.1f MB (%.2fx)\n", peakF, peakS,
                peakS - peakF, peakS / peakF);
    std::printf("frame time at %s s             %9.2f ms  %7.2f ms   %.2fx\n", at.c_str(), frameF, frameS,
                frameS / frameF);
    std::printf("\nstart-up moments, ms after exec (medians)   empty    show\n");
    for (const char* name : {"main", "qapplication", "sound", "constructed", "shown"}) {
        const auto f = floor.marks.find(name);
        const auto s = scene.marks.find(name);
        std::printf("  %-40s %7.1f %7.1f\n", name, f == floor.marks.end() ? 0.0 : median(f->second),
                    s == scene.marks.end() ? 0.0 : median(s->second));
    }
    std::printf("  %-40s %7.1f %7.1f\n", "first buffer swap", swapF, swapS);
    return 0;
}
