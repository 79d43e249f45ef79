// Start-up time: from process start to the first frame of the show drawn with
// every texture uploaded, by phase. Without --child it starts itself --runs N
// times (default 7), each child as a fresh process stamped with the monotonic
// clock just before fork, and prints each phase's median over the runs. The
// child does what main() does (sound device, spectrum, the show full screen)
// from the current directory, which must hold data/ so the music starts, and
// exits as soon as the first frame has been swapped.
#include "BenchOptions.h"
#include "programs/ShowStartup.h"
#include "show/Gorvak.h"
#include "show/Transport.h"
#include "Median.h"

#include <QOpenGLWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

long long s_startNs = 0;

// Milliseconds since the process was started (the parent's stamp before fork).
void stamp(const char* phase)
{
    std::printf("%s %.2f\n", phase, double(monotonicNs() - s_startNs) * 1e-6);
}

// Cross-check of the fork stamp with the kernel's start time (10 ms steps).
double msSinceKernelStart()
{
    FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[n] = 0;
    // Field 22 (starttime) counted after the ")" that closes the command name.
    const char* p = std::strrchr(buffer, ')');
    int field = 2;
    while (p && *p && field < 22) {
        if (*p == ' ')
            ++field;
        ++p;
    }
    const double startSeconds = std::atof(p) / double(sysconf(_SC_CLK_TCK));
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return (double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 - startSeconds) * 1e3;
}

class StartupShow : public Gorvak
{
public:
    StartupShow(const QString& dataDir, Transport* transport)
        : Gorvak(dataDir, 0.0, transport)
    {
    }

protected:
    void initializeGL() override
    {
        stamp("initializeGL_begin");
        Gorvak::initializeGL();
        stamp("initializeGL_end");
    }

    void paintGL() override
    {
        if (m_painted) {
            Gorvak::paintGL();
            return;
        }
        stamp("first_paintGL_begin");
        Gorvak::paintGL();
        glFinish();
        stamp("first_paintGL_end");
        m_painted = true;
    }

private:
    bool m_painted = false;
};

int child(int argc, char** argv)
{
    stamp("main_entered");
    std::printf("main_entered_by_proc_starttime %.2f\n", msSinceKernelStart());
    const auto makeShow = [](const QString& dataDir, double, Transport* transport) {
        return std::make_unique<StartupShow>(dataDir, transport);
    };
    return ShowStartup::run(argc, argv, ShowStartup::Settings(), makeShow, [](ShowStartup::Step step, Gorvak* show) {
        if (step == ShowStartup::Step::Application) {
            stamp("qapplication_made");
        } else if (step == ShowStartup::Step::Sound) {
            stamp("fsound_init_done");
        } else if (step == ShowStartup::Step::Constructed) {
            stamp("gorvak_constructed_images_loaded_music_started");
            if (!show->transport() || !show->transport()->hasMusic())
                std::fputs("startup_harness: no music; run from the directory that holds data/\n", stderr);
            QObject::connect(show, &QOpenGLWidget::frameSwapped, [] {
                stamp("first_frame_swapped");
                std::fflush(stdout);
                // The measurement is over; tearing the show down is not part of it.
                std::_Exit(0);
            });
        } else if (step == ShowStartup::Step::Shown) {
            stamp("show_fullscreen_called");
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options(argc, argv, {"runs"}, {"child"});
    if (options.isSet("child")) {
        s_startNs = std::atoll(std::getenv("KALMORIX_START_NS"));
        return child(argc, argv);
    }
    const int runs = options.whole("runs", 7);

    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> values;
    for (int run = 0; run < runs; ++run) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        const std::string start = std::to_string(monotonicNs());
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            setenv("KALMORIX_START_NS", start.c_str(), 1);
            char childFlag[] = "--child";
            char* args[] = {argv[0], childFlag, nullptr};
            execv("/proc/self/exe", args);
            _exit(127);
        }
        close(fds[1]);
        std::string output;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, size_t(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        char name[128];
        double ms;
        for (const char* line = output.c_str(); *line;) {
            if (std::sscanf(line, "%127s %lf", name, &ms) == 2) {
                if (!values.count(name))
                    order.push_back(name);
                values[name].push_back(ms);
            }
            const char* next = std::strchr(line, '\n');
            line = next ? next + 1 : line + std::strlen(line);
        }
    }
    std::printf("median over %d runs, ms since process start:\n", runs);
    for (const std::string& name : order) {
        const std::vector<double>& v = values[name];
        std::printf("  %-50s %8.1f  (min %.1f, max %.1f, n %zu)\n", name.c_str(), median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
    }
    return 0;
}
