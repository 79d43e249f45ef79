/*
 * Starts the drawing workers as child processes, feeds them frames through the shared memory and
 * collects the pictures. launch() makes the memory and the processes, begin() gives the span and
 * fills the slots, then take() and giveBack() are called in turn for each frame, and stop() ends
 * the workers. Each slot goes round: send() posts `go`, the worker posts `done`, take() hands out
 * the picture, and giveBack() sends the slot its next frame. A worker that dies is noticed by
 * take(), which asks failureOf() for the reason.
 */
#include "export/draw/WorkerPool.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// How often the wait for a frame looks at the interrupt and at the worker.
constexpr int kPollMilliseconds = 100;
// A worker whose program could not be run ends with this status.
constexpr int kNotRun = 127;
// After the last frame, how long a worker may take to leave before it is stopped.
constexpr int kLeaveMilliseconds = 5000;

// Cores this process may run on.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

} // namespace

WorkerPool::WorkerPool(bool (*interrupted)())
    : m_interrupted(interrupted)
{
}

WorkerPool::~WorkerPool()
{
    // Ends and collects any workers left, after a failed launch() too; it does nothing once stop()
    // has run.
    stop(false);
}

int64_t WorkerPool::workerBytes(const QSize& size)
{
    // Measured: about 180 MB resident at 1920x1080 and 250 MB at 3840x2160.
    constexpr int64_t kScene = 155LL << 20;
    // At 1920x1080 this makes 162529280 + 24883200 = 187412480 bytes a worker.
    constexpr int64_t kPerPixel = 12;
    return kScene + kPerPixel * int64_t(size.width()) * int64_t(size.height());
}

// The smallest of the cores, kMostJobs and what half the available memory holds, but at least 1.
// With 8 cores and 1 GiB available at 1920x1080, 536870912 / 187412480 allows 2 workers. A
// negative amount means unknown, and memory then sets no limit.
int WorkerPool::automaticJobs(int cores, int64_t availableBytes, const QSize& size)
{
    int jobs = std::min(std::max(cores, 1), kMostJobs);
    if (availableBytes >= 0)
        jobs = int(std::min<int64_t>(jobs, availableBytes / 2 / workerBytes(size)));
    return std::max(jobs, 1);
}

int WorkerPool::automaticJobs(const QSize& size)
{
    // MemAvailable: what can be had without swapping, in kB.
    int64_t available = -1;
    // If the file cannot be opened or lacks the line, `available` stays -1 and the cores alone
    // decide.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // A line "MemAvailable:  2097152 kB" loses its 13-character label, is trimmed and split,
        // and 2097152 * 1024 gives the bytes.
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                available = line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return automaticJobs(usableCores(), available, size);
}

bool WorkerPool::launch(const QString& program, const QSize& size, const WallTile& wall, const QString& dataDir,
                        int jobs, QString* error)
{
    m_jobs = jobs;
    const QByteArray programPath = QFile::encodeName(program);
    // Checked before forking, because a failed execve shows only later, as a worker that ended
    // with kNotRun.
    if (program.isEmpty() || access(programPath.constData(), X_OK) != 0) {
        *error = QStringLiteral("cannot start the drawing workers: %1 is not a program to run").arg(program);
        return false;
    }
    if (!m_shared.create(size, jobs, kSlots, error))
        return false;
    // The tile and the folder must be in the header before the first spawn(), since a worker reads
    // them as soon as it starts.
    SharedFrames::Header* header = m_shared.header();
    const int32_t tile[6] = {wall.columns, wall.rows, wall.column, wall.row, wall.bezelX, wall.bezelY};
    std::memcpy(header->wall, tile, sizeof(tile));
    const QByteArray folder = QFile::encodeName(dataDir);
    // Equal length is refused too: the name needs a terminator, which is the zero already there
    // from create().
    if (size_t(folder.size()) >= sizeof(header->dataDir)) {
        *error = QStringLiteral("cannot start the drawing workers: the data folder's name is too long");
        return false;
    }
    std::memcpy(header->dataDir, folder.constData(), size_t(folder.size()));

    // Mesa's software renderer starts a thread a core in every process; the
    // workers share the cores instead (LP_NUM_THREADS, or every core, divided
    // among them).
    const int cores = qEnvironmentVariableIsSet("LP_NUM_THREADS") ? qEnvironmentVariableIntValue("LP_NUM_THREADS")
                                                                   : usableCores();
    // 16 cores for 5 workers give 3 threads each; 4 cores for 8 workers give 0, raised to 1.
    const QByteArray rasterThreads = QByteArray::number(std::max(1, cores / jobs));
    // The inherited entry is left out so that the workers see just one LP_NUM_THREADS, the one
    // added below.
    for (char** each = environ; *each; ++each) {
        if (std::strncmp(*each, "LP_NUM_THREADS=", 15) != 0)
            m_environment.emplace_back(*each);
    }
    m_environment.push_back(QByteArrayLiteral("LP_NUM_THREADS=") + rasterThreads);

    m_workers.resize(size_t(jobs));
    for (int w = 0; w < jobs; ++w) {
        if (!spawn(w, programPath, error))
            return false;
    }
    return true;
}

// Fills every slot before the workers are let go. With 3 workers, worker 1 gets frame 1 in its
// first slot and frame 4 in its second.
void WorkerPool::begin(const Span& span, MusicTrack* music)
{
    m_span = span;
    m_inputs = FrameInputs(span.from, span.fps);
    m_music = music;
    SharedFrames::Header* header = m_shared.header();
    // These fields are written before `begin` is posted; a worker reads them only after its wait
    // on it.
    header->fps = span.fps;
    header->from = span.from;
    header->frames = span.frames;
    for (int w = 0; w < m_jobs; ++w) {
        for (int s = 0; s < kSlots; ++s) {
            const int64_t frame = w + int64_t(s) * m_jobs;
            // A span shorter than all the slots together leaves some of them without a frame.
            if (frame < span.frames)
                send(frame);
        }
        // Posted even to a worker with no frame, which then finds its loop empty and exits with 0.
        sem_post(&m_shared.worker(w)->begin);
    }
}

bool WorkerPool::spawn(int index, const QByteArray& program, QString* error)
{
    // Everything the child needs is made before fork: between fork and exec
    // it only makes system calls.
    const QByteArray descriptor = QByteArray::number(m_shared.descriptor());
    const QByteArray number = QByteArray::number(index);
    const char* arguments[] = {program.constData(), "--export-worker", descriptor.constData(), number.constData(),
                               nullptr};
    std::vector<char*> environment;
    for (QByteArray& each : m_environment)
        environment.push_back(each.data());
    environment.push_back(nullptr);
    // Taken before the fork, for the child to compare with its own parent.
    const pid_t parent = getpid();
    const int fd = m_shared.descriptor();

    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("cannot start the drawing workers: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (pid == 0) {
        // The kernel kills the worker when the exporter dies, so none is left waiting on the
        // semaphores.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The exporter may have died before prctl took effect; the child then has another parent
        // and leaves by itself.
        if (getppid() != parent)
            _exit(1);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        // Ignored signals stay ignored across execve. Ctrl-C reaches every process of the
        // terminal's foreground group, and this leaves it to the exporter to end the workers.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signal, &ignore, nullptr);
        // The blocked signals are inherited through fork and execve as well, so the worker starts
        // with none blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Clears close-on-exec in this child only, so that the descriptor number passed as an
        // argument is still open in the new program.
        fcntl(fd, F_SETFD, 0);
        execve(arguments[0], const_cast<char* const*>(arguments), environment.data());
        // Reached only when execve fails. _exit runs none of the exit handlers copied from the
        // exporter and flushes none of its buffers.
        _exit(kNotRun);
    }
    m_workers[size_t(index)].pid = pid;
    return true;
}

void WorkerPool::send(int64_t frame)
{
    const FrameInputs::Place place = FrameInputs::placeOf(frame, m_jobs, kSlots);
    SharedFrames::Slot* slot = m_shared.slot(place.worker, place.slot);
    slot->frame = frame;
    FrameInputs::spectrumFor(m_music, m_inputs.timeOf(frame), slot->bands);
    // Last, because from this post the slot belongs to the worker: the frame number and the
    // spectrum must already be in it.
    sem_post(&slot->go);
}

// Waits for frame n and points `planes` into its slot without copying, so the pointers hold only
// until giveBack(n). False with an empty error means interrupted; false with a text means the
// worker failed.
bool WorkerPool::take(int64_t n, uint8_t* planes[3], int strides[3], QString* error, int* status)
{
    const FrameInputs::Place place = FrameInputs::placeOf(n, m_jobs, kSlots);
    const int worker = place.worker;
    SharedFrames::Slot* slot = m_shared.slot(worker, place.slot);
    for (;;) {
        if (m_interrupted()) {
            error->clear();
            return false;
        }
        if (SharedFrames::wait(&slot->done, kPollMilliseconds))
            break;
        // Looks without blocking whether the worker has ended, as a dead one would leave this loop
        // waiting for good.
        reap(worker, false);
        // A worker that ended may still have posted just before it left.
        if (m_workers[size_t(worker)].ended && sem_trywait(&slot->done) != 0) {
            *error = failureOf(worker, status);
            return false;
        }
        // Here the sem_trywait above has already taken the post, so waiting again would find
        // nothing.
        if (m_workers[size_t(worker)].ended)
            break;
    }
    m_shared.planes(m_shared.picture(worker, place.slot), planes, strides);
    return true;
}

// The frame that follows n in the same slot is jobs * slots further on: with 4 workers of 2 slots,
// giving back frame 5 sends frame 13. Past the end of the span the slot stays idle.
void WorkerPool::giveBack(int64_t n)
{
    const int64_t next = n + int64_t(m_jobs) * kSlots;
    if (next < m_span.frames)
        send(next);
}

// Goes from the surest evidence to the weakest: the worker's own words, then an error of waitpid,
// then how the process ended. Only the first sets a status above 0. The wait results mean
// something only after reap() has marked the worker ended.
QString WorkerPool::failureOf(int index, int* status) const
{
    const SharedFrames::WorkerState* state = m_shared.worker(index);
    const int said = state->status.load();
    if (said > 0) {
        *status = said;
        // strnlen bounds the read to the field even if no terminator is found in it.
        return QString::fromUtf8(state->reason, int(strnlen(state->reason, sizeof(state->reason))));
    }
    *status = 0;
    const Worker& worker = m_workers[size_t(index)];
    // No status at all, not a status of 0 (a child no longer ours: SIGCHLD
    // ignored, say, and the kernel has reaped it).
    if (worker.waitError != 0)
        return QStringLiteral("cannot wait for drawing worker %1: %2")
            .arg(index)
            .arg(QString::fromLocal8Bit(std::strerror(worker.waitError)));
    const int how = worker.waitStatus;
    if (WIFEXITED(how) && WEXITSTATUS(how) == kNotRun)
        return QStringLiteral("drawing worker %1 could not be started").arg(index);
    if (WIFSIGNALED(how))
        return QStringLiteral("drawing worker %1 ended by signal %2 (%3)")
            .arg(index)
            .arg(WTERMSIG(how))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(how))));
    return QStringLiteral("drawing worker %1 ended with status %2 before its frames were drawn")
        .arg(index)
        .arg(WEXITSTATUS(how));
}

void WorkerPool::reap(int index, bool block)
{
    Worker& worker = m_workers[size_t(index)];
    // A pid of 0 or less would make waitpid look at other children, and a worker already collected
    // must not be waited for again.
    if (worker.pid <= 0 || worker.ended)
        return;
    for (;;) {
        const pid_t got = waitpid(worker.pid, &worker.waitStatus, block ? 0 : WNOHANG);
        if (got == worker.pid) {
            worker.ended = true;
            return;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Counted as ended, since its state can no longer be learnt; otherwise take() and stop()
        // would go on expecting it. failureOf() reports the saved errno.
        if (got < 0) {
            worker.ended = true;
            worker.waitError = errno;
        }
        return;
    }
}

// After a finished export the workers get up to five seconds to leave by themselves, looked at
// every 10 ms; otherwise the stop flag is set. Whichever it was, those still running are then
// killed.
void WorkerPool::stop(bool finished)
{
    if (m_workers.empty())
        return;
    if (finished) {
        // Each leaves after its last frame; one that does not is stopped.
        for (int waited = 0; waited < kLeaveMilliseconds; waited += 10) {
            bool all = true;
            for (int w = 0; w < m_jobs; ++w) {
                reap(w, false);
                all = all && m_workers[size_t(w)].ended;
            }
            if (all)
                break;
            usleep(10000);
        }
    } else if (m_shared.header()) {
        m_shared.header()->stop.store(1);
    }
    for (int w = 0; w < m_jobs; ++w) {
        if (!m_workers[size_t(w)].ended && m_workers[size_t(w)].pid > 0)
            kill(m_workers[size_t(w)].pid, SIGKILL);
        // Blocks until the process is gone, so no zombie is left; for a worker already collected
        // it returns at once.
        reap(w, true);
    }
    // An empty list makes a second stop(), such as the destructor's, return at once.
    m_workers.clear();
}
