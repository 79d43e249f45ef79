// The show against Qt's floor, measured side by side in one run: floor_empty
// (an empty full-screen QOpenGLWidget) and floor_show (the show as main()
// starts it) run alternately, each as a fresh process. For each it takes the
// time from just before exec to the first buffer swap, the peak resident
// memory (the kernel's count for the finished child), and the median frame
// time while the show plays from a fixed point; it prints per-run figures,
// the medians and the show/floor ratios. With --before, a floor_show of an
// earlier tree runs in the same rotation, and its figures and ratios are
// printed beside the current show's.
//
//   bench_floor --dir BUILD/bench/floor [--runs N] [--seconds S] [--at T] [--before OLD/floor_show]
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

namespace {

struct Program
{
    const char* label;
    std::vector<std::string> args;
    Series series;
};

double markMedian(const Series& series, const char* name)
{
    const auto found = series.marks.find(name);
    return found == series.marks.end() ? 0.0 : median(found->second);
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options(argc, argv, {"dir", "runs", "seconds", "at", "before"});
    const std::string dir = options.text("dir", QStringLiteral(".")).toStdString();
    const int runs = options.whole("runs", 5);
    const std::string seconds = QString::number(options.number("seconds", 4)).toStdString();
    const std::string at = QString::number(options.number("at", 22)).toStdString();
    const std::string before = options.text("before").toStdString();
    std::vector<Program> programs;
    programs.push_back({"empty", {dir + "/floor_empty", "--seconds", seconds}, {}});
    programs.push_back({"show", {dir + "/floor_show", "--seconds", seconds, "--at", at}, {}});
    if (!before.empty())
        programs.push_back({"before", {before, "--seconds", seconds, "--at", at}, {}});
    const size_t count = programs.size();

    // A first run of each, not counted, so all start with the same files in the page cache.
    for (const Program& program : programs) {
        Sample warm;
        if (!runOnce(program.args, &warm))
            return 1;
    }

    std::printf("%-4s %-6s %14s %10s %10s\n", "run", "what", "first swap ms", "peak MB", "frame ms");
    for (int run = 0; run < runs; ++run) {
        // Rotate which goes first, so none always follows another.
        for (size_t k = 0; k < count; ++k) {
            Program& program = programs[(k + size_t(run)) % count];
            Sample s;
            if (!runOnce(program.args, &s))
                return 1;
            program.series.add(s);
            std::printf("%-4d %-6s %14.1f %10.1f %10.2f\n", run + 1, program.label, s.firstSwapMs, s.peakMb,
                        s.frameMs);
        }
    }
    const Series& floor = programs[0].series;
    const double swapF = median(floor.firstSwap);
    const double peakF = median(floor.peak);
    const double frameF = median(floor.frame);
    std::printf("\nmedians of %d alternating runs    empty Qt widget   the show   ratio\n", runs);
    for (size_t i = 1; i < count; ++i) {
        const Series& scene = programs[i].series;
        const double swapS = median(scene.firstSwap);
        const double peakS = median(scene.peak);
        const double frameS = median(scene.frame);
        if (count > 2)
            std::printf("%s:\n", i == 1 ? "the show as built" : "the show before (--before)");
        std::printf("first buffer swap               %9.1f ms  %7.1f ms   %.2fx\n", swapF, swapS, swapS / swapF);
        std::printf("peak RSS                        %9.1f MB  %7.1f MB   +%.1f MB (%.2fx)\n", peakF, peakS,
                    peakS - peakF, peakS / peakF);
        // Each program's peak falls on one of two levels some 7 MB apart from
        // run to run, the empty widget's too (so Qt's or Mesa's, not the
        // show's): a median of a few runs can take either level, so the
        // lowest of each program is said as well.
        const double lowF = *std::min_element(floor.peak.begin(), floor.peak.end());
        const double lowS = *std::min_element(scene.peak.begin(), scene.peak.end());
        std::printf("peak RSS, lowest of the runs    %9.1f MB  %7.1f MB   +%.1f MB (%.2fx)\n", lowF, lowS,
                    lowS - lowF, lowS / lowF);
        std::printf("frame time at %s s             %9.2f ms  %7.2f ms   %.2fx\n", at.c_str(), frameF, frameS,
                    frameS / frameF);
    }
    std::printf("\nstart-up moments, ms after exec (medians)   empty    show%s\n", count > 2 ? "  before" : "");
    for (const char* name : {"main", "qapplication", "sound", "constructed", "shown"}) {
        std::printf("  %-40s", name);
        for (const Program& program : programs)
            std::printf(" %7.1f", markMedian(program.series, name));
        std::printf("\n");
    }
    std::printf("  %-40s", "first buffer swap");
    for (const Program& program : programs)
        std::printf(" %7.1f", median(program.series.firstSwap));
    std::printf("\n");
    return 0;
}
