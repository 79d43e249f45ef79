/*
 * Lays out and manages the memory that the exporter and its workers both map. It holds the header,
 * then one state for each worker, then the slots worker by worker, each followed by its picture.
 * create() and attach() both get their offsets from computeLayout(), so the two processes agree as
 * long as size, jobs and slot count agree; attach() takes these from the header and checks the
 * result against the file's size. Only the process that created the memory destroys the semaphores
 * in it.
 */
#include "export/draw/SharedFrames.h"

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Eight characters with no terminator: it is copied and compared as bytes, not as a string.
constexpr char kMagic[8] = {'K', 'L', 'M', 'X', 'F', 'R', 'M', '1'};

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128.
size_t alignUp(size_t bytes)
{
    constexpr size_t kAlignment = 64;
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

// Reads errno, so it must be called before anything else can change it.
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SharedFrames::~SharedFrames()
{
    // The semaphores lie inside the mapping, so they are destroyed before munmap. A worker only
    // unmaps: the exporter may still be using them.
    if (m_memory && m_owner) {
        const int jobs = header()->jobs;
        for (int w = 0; w < jobs; ++w) {
            sem_destroy(&worker(w)->begin);
            for (int s = 0; s < m_slots; ++s) {
                sem_destroy(&slot(w, s)->go);
                sem_destroy(&slot(w, s)->done);
            }
        }
    }
    if (m_memory)
        munmap(m_memory, m_bytes);
    if (m_descriptor >= 0)
        close(m_descriptor);
}

// Works out the offsets and sets them only when the total fits. A 1920x1080 picture takes 2073600
// bytes of Y and 2 * 518400 of U and V, 3110400 in all, already a multiple of 64.
bool SharedFrames::computeLayout(const QSize& size, int jobs, int slotCount)
{
    m_width = size.width();
    m_height = size.height();
    m_slots = slotCount;
    // Counted in 64 bits: the largest frames (16384 a side) of the most
    // workers come to tens of GiB, which a 32-bit size_t would wrap into a
    // small memory that the pictures then run past.
    const uint64_t pictureBytes
        = uint64_t(m_width) * uint64_t(m_height) + 2 * uint64_t(m_width / 2) * uint64_t(m_height / 2);
    // Rounded by hand in 64 bits, since alignUp() works in size_t, which may be narrower.
    const uint64_t slotBytes = alignUp(sizeof(Slot)) + (pictureBytes + 63) / 64 * 64;
    const uint64_t slotsOffset = alignUp(sizeof(Header)) + alignUp(sizeof(WorkerState) * size_t(jobs));
    const uint64_t bytes = slotsOffset + slotBytes * uint64_t(jobs) * uint64_t(slotCount);
    // The total has to fit off_t too, the type ftruncate and posix_fallocate take.
    if (bytes > std::numeric_limits<size_t>::max() || bytes > uint64_t(std::numeric_limits<off_t>::max()))
        return false;
    m_pictureBytes = size_t(pictureBytes);
    m_workersOffset = alignUp(sizeof(Header));
    m_slotsOffset = size_t(slotsOffset);
    m_slotBytes = size_t(slotBytes);
    m_bytes = size_t(bytes);
    return true;
}

bool SharedFrames::map(size_t bytes, QString* error)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
    if (memory == MAP_FAILED) {
        *error = systemError("cannot map the workers' memory");
        return false;
    }
    // Set only on success; while it is null the destructor touches neither the semaphores nor the
    // mapping.
    m_memory = memory;
    return true;
}

bool SharedFrames::create(const QSize& size, int jobs, int slotCount, QString* error)
{
    if (!computeLayout(size, jobs, slotCount)) {
        *error = QStringLiteral("cannot make the workers' memory: %1x%2 frames for %3 workers are more than this "
                                "machine can address")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(jobs);
        return false;
    }
    // Close-on-exec keeps the descriptor out of other programs this process starts;
    // WorkerPool::spawn() clears the flag in the worker's child alone.
    m_descriptor = memfd_create("kalmorix-frames", MFD_CLOEXEC);
    if (m_descriptor < 0) {
        *error = systemError("cannot make the workers' memory");
        return false;
    }
    // ftruncate gives zeroed pages; fallocate makes sure they exist now, so a
    // full memory is said here rather than as a fault in the middle of a frame.
    if (ftruncate(m_descriptor, off_t(m_bytes)) != 0) {
        *error = systemError("cannot make the workers' memory");
        return false;
    }
    // posix_fallocate returns its error instead of setting errno, hence the copy for
    // systemError(). Where reserving is not supported, the memory is used without it.
    const int reserved = posix_fallocate(m_descriptor, 0, off_t(m_bytes));
    if (reserved != 0 && reserved != EOPNOTSUPP) {
        errno = reserved;
        *error = systemError("cannot make the workers' memory");
        return false;
    }
    if (!map(m_bytes, error))
        return false;
    m_owner = true;
    Header* h = new (m_memory) Header();
    std::memcpy(h->magic, kMagic, sizeof(kMagic));
    h->width = m_width;
    h->height = m_height;
    h->jobs = jobs;
    h->slotCount = slotCount;
    h->stop.store(0);
    for (int w = 0; w < jobs; ++w) {
        WorkerState* state = new (worker(w)) WorkerState();
        state->status.store(0);
        // The 1 makes the semaphore work between processes, and the count of 0 makes the first
        // wait block until a post.
        if (sem_init(&state->begin, 1, 0) != 0) {
            *error = systemError("cannot make the workers' semaphores");
            return false;
        }
        for (int s = 0; s < slotCount; ++s) {
            Slot* each = new (slot(w, s)) Slot();
            if (sem_init(&each->go, 1, 0) != 0 || sem_init(&each->done, 1, 0) != 0) {
                *error = systemError("cannot make the workers' semaphores");
                return false;
            }
        }
    }
    return true;
}

// The object takes the descriptor over and closes it in its destructor, also when attaching fails.
bool SharedFrames::attach(int descriptor, QString* error)
{
    m_descriptor = descriptor;
    struct stat status = {};
    // Checked before mapping, because reading a header past the end of the file would fault.
    if (fstat(descriptor, &status) != 0 || size_t(status.st_size) < sizeof(Header)) {
        *error = QStringLiteral("descriptor %1 is not an export's memory").arg(descriptor);
        return false;
    }
    if (!map(size_t(status.st_size), error))
        return false;
    // Kept before the header is checked, so that the destructor unmaps the right length whichever
    // check fails.
    m_bytes = size_t(status.st_size);
    const Header* h = header();
    if (std::memcmp(h->magic, kMagic, sizeof(kMagic)) != 0 || h->jobs < 1 || h->slotCount < 1 || h->width < 2
        || h->height < 2) {
        *error = QStringLiteral("descriptor %1 is not an export's memory").arg(descriptor);
        return false;
    }
    // computeLayout() overwrites m_bytes, but munmap needs the length really mapped, so that is
    // put back on a mismatch.
    const size_t mapped = m_bytes;
    if (!computeLayout(QSize(h->width, h->height), h->jobs, h->slotCount) || m_bytes != mapped) {
        m_bytes = mapped;
        *error = QStringLiteral("the export's memory is not the size its header gives");
        return false;
    }
    return true;
}

// The states are packed as an array; only the end of the whole array is padded to 64 bytes.
SharedFrames::WorkerState* SharedFrames::worker(int index) const
{
    return reinterpret_cast<WorkerState*>(static_cast<char*>(m_memory) + m_workersOffset) + index;
}

SharedFrames::Slot* SharedFrames::slot(int worker, int slot) const
{
    // With 3 slots a worker, slot 1 of worker 2 is number 2 * 3 + 1 = 7.
    const size_t index = size_t(worker) * size_t(m_slots) + size_t(slot);
    return reinterpret_cast<Slot*>(static_cast<char*>(m_memory) + m_slotsOffset + index * m_slotBytes);
}

uint8_t* SharedFrames::picture(int worker, int slot) const
{
    return reinterpret_cast<uint8_t*>(this->slot(worker, slot)) + alignUp(sizeof(Slot));
}

void SharedFrames::planes(uint8_t* picture, uint8_t* planes[3], int strides[3]) const
{
    // For 1920x1080, U starts at byte 2073600 and V at 2592000, with strides of 1920, 960 and 960.
    const size_t luma = size_t(m_width) * size_t(m_height);
    const size_t chroma = size_t(m_width / 2) * size_t(m_height / 2);
    planes[0] = picture;
    planes[1] = picture + luma;
    planes[2] = picture + luma + chroma;
    strides[0] = m_width;
    strides[1] = m_width / 2;
    strides[2] = m_width / 2;
}

bool SharedFrames::wait(sem_t* semaphore, int milliseconds)
{
    timespec until = {};
    // A monotonic deadline is not moved by changes to the system's clock.
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += long(milliseconds % 1000) * 1000000L;
    // Nanoseconds must stay below one second: 950000000 plus 100 ms is 1050000000, which becomes
    // one second more and 50000000.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &until) == 0)
            return true;
        // A signal only interrupts the wait. The deadline is absolute, so trying again does not
        // lengthen it; a timeout or another error gives false.
        if (errno != EINTR)
            return false;
    }
}
