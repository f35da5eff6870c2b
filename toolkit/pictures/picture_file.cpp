#include "toolkit/pictures/picture_file.h"

#include "base/file.h"

#include <algorithm>
#include <atomic>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace toolkit {

namespace {

// File bytes held by resources waiting to be decoded.
std::atomic<std::uint64_t> heldPictureBytes{0};
// Set once a file had to be deferred for the held bytes' bound: later files are deferred too,
// without opening them, until decoding has released most of the bytes.
std::atomic<bool> heldBytesSpent{false};

// Short, without the path: with many rows most icons are absent, and this costs no allocation.
base::Error noSuchFile() { return base::Error{base::ErrorKind::read, "no such file"}; }

// Whether the held bytes are spent: a listed file is then read when it is decoded, whatever its
// size, so it is not even opened now.
bool heldBytesAreSpent() { return heldBytesSpent && heldPictureBytes > kMaxHeldPictureBytes / 2; }

// Whether a file of `size` bytes would pass the bound on held bytes; it is then streamed from the
// file as it decodes instead, and later listed files are deferred without being opened.
bool passesHeldBound(std::uint64_t size) {
    const std::uint64_t held = heldPictureBytes;
    if (held <= kMaxHeldPictureBytes && size <= kMaxHeldPictureBytes - held) return false;
    heldBytesSpent = true;
    return true;
}

}  // namespace

PictureResource::PictureResource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    heldPictureBytes += bytes_.size();
}

PictureResource::~PictureResource() {
    if (!bytes_.empty()) heldPictureBytes -= bytes_.size();
}

PictureResource::PictureResource(PictureResource&& other) noexcept
    : bytes_(std::move(other.bytes_)), deferredPath_(std::move(other.deferredPath_)) {
    other.bytes_.clear();
    other.deferredPath_.clear();
}

PictureResource& PictureResource::operator=(PictureResource&& other) noexcept {
    if (this != &other) {
        heldPictureBytes -= bytes_.size();
        bytes_ = std::exchange(other.bytes_, {});
        deferredPath_ = std::exchange(other.deferredPath_, {});
    }
    return *this;
}

PictureResource PictureResource::deferred(std::string path) {
    PictureResource resource;
    resource.deferredPath_ = std::move(path);
    return resource;
}

void PictureResource::release() {
    heldPictureBytes -= bytes_.size();
    std::vector<std::uint8_t>().swap(bytes_);
    std::string().swap(deferredPath_);
}

namespace {

// loadPicture once the listing has answered `listed` for `path`.
base::Result<PictureResource> loadListed(std::string_view path, base::FolderNames::Answer listed) {
    if (listed == base::FolderNames::Answer::absent) return noSuchFile();
    if (listed == base::FolderNames::Answer::unknown) {
        base::Result<base::FileStatus> status = base::fileStatus(path);
        if (!status) return status.error();
    } else if (heldBytesAreSpent()) {
        return PictureResource::deferred(std::string(path));
    }
    base::Result<base::OpenFile> file = base::openRegularFile(path);
    if (!file) return file.error();
    if (passesHeldBound(file->size)) return PictureResource::deferred(std::string(path));
    // Bounded all the same: a file that grows between the open and the read stops at the bound.
    base::Result<std::vector<std::uint8_t>> bytes = base::readOpenFile(*file, path, kMaxHeldPictureBytes);
    if (!bytes) return bytes.error();
    return PictureResource(std::move(bytes).value());
}

}  // namespace

base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder) {
    // The status query: the folder's listing answers it for most names without a system call;
    // a name it cannot answer for is queried on its own. Either way the file is then opened once.
    return loadListed(path, folder ? folder->lookup(path) : base::FolderNames::Answer::unknown);
}

// What a worker found for one path: what loadPicture would find before it applies the bound.
// `state` says who has the item: a worker writes the rest while it is busy with it, then lets go
// of it done (and may take it once more, to look up a name read before the listing was done);
// take() has it once it is taken, and no worker touches it then.
struct PictureBatch::Item {
    static constexpr std::uint8_t kUnclaimed = 0, kBusy = 1, kDone = 2, kTaken = 3;
    enum class Found : std::uint8_t {
        nothing,   // not opened: take() loads it
        unopened,  // the status query or the open failed (`error`)
        unread,    // opened, of `size` bytes, but the read failed (`error`)
        read,      // opened, of `size` bytes, and read into the batch's buffer at `offset`
    };
    std::atomic<std::uint8_t> state{kUnclaimed};
    Found found = Found::nothing;
    bool looked = false;  // whether `listed` holds the listing's answer (it may not be done yet)
    base::FolderNames::Answer listed = base::FolderNames::Answer::unknown;
    std::uint64_t size = 0;
    std::uint64_t offset = 0, length = 0;
    std::unique_ptr<base::Error> error;
};

PictureBatch::PictureBatch(std::string folder, std::string suffix) {
    // The listing is the batch's first and longest single step (a large folder's entries come
    // from the kernel one by one): it runs while the caller adds the paths and does its own work.
    lister_ = std::thread([this, folder = std::move(folder), suffix = std::move(suffix)] {
#ifdef __linux__
        pthread_setname_np(pthread_self(), "folder lister");
#endif
        folder_ = base::FolderNames::list(folder, suffix);
        listed_.store(true, std::memory_order_release);
        listed_.notify_all();
    });
}

PictureBatch::~PictureBatch() {
    if (lister_.joinable()) lister_.join();
    stopping_ = true;
    for (std::thread& worker : workers_) worker.join();
    // The listing, the paths and the buffer were the batch's alone: their pages go back to the
    // system rather than stay resident as free heap below what the caller keeps (with 100,000
    // paths, about 1.2 MiB).
    items_.reset();
    buffer_.reset();
    folder_ = base::FolderNames();
    std::string().swap(paths_);
    std::vector<std::size_t>().swap(ends_);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void PictureBatch::add(std::string_view path) {
    paths_.append(path);
    ends_.push_back(paths_.size());
}

std::string_view PictureBatch::pathAt(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(paths_).substr(begin, ends_[index] - begin);
}

unsigned PictureBatch::defaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : std::min(cores - 1, 8u);
}

bool PictureBatch::fewNames() const {
    return listed_.load(std::memory_order_acquire) && folder_.size() < kMinPathsToReadAhead;
}

void PictureBatch::reserve(std::size_t paths, std::size_t bytes) {
    ends_.reserve(paths);
    paths_.reserve(bytes);
}

void PictureBatch::start(unsigned workers) {
    // Reading ahead pays only with files to read: for a few paths, or for a folder with few
    // names, take() looks each up itself faster than it could collect a worker's answer. A
    // listing still under way is of a large folder.
    if (size() < kMinPathsToReadAhead || fewNames()) workers = 0;
    if (workers == 0) return;
    items_ = std::make_unique<Item[]>(size());
    // The workers read into one buffer, as large as the bound leaves, and never allocate: with
    // the process's one malloc arena they would otherwise queue on its lock with the caller and
    // each other. Its pages are touched only as files are read into them.
    budget_ = heldPictureBytes >= kMaxHeldPictureBytes ? 0 : kMaxHeldPictureBytes - heldPictureBytes;
    buffer_.reset(new std::uint8_t[std::size_t(budget_)]);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

void PictureBatch::work() {
#ifdef __linux__
    // A table of descriptors of its own: every open and close takes the table's lock, which the
    // workers would otherwise contend for with each other and with the caller's threads. Only
    // this thread's own descriptors live in it; without it the worker still works.
    (void)::unshare(CLONE_FILES);
    pthread_setname_np(pthread_self(), "picture reader");
#endif
    // The paths are claimed one at a time, in order, so the workers stay just ahead of take().
    bool lookedBack = false;
    while (!stopping_.load(std::memory_order_relaxed) && !fewNames()) {
        if (!lookedBack && listed_.load(std::memory_order_acquire)) {
            lookedBack = true;
            if (!lookingBack_.exchange(true)) lookBack();
        }
        const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= size()) return;
        Item& item = items_[index];
        std::uint8_t unclaimed = Item::kUnclaimed;
        if (!item.state.compare_exchange_strong(unclaimed, Item::kBusy, std::memory_order_acquire)) continue;
        readAhead(item, pathAt(index));
        item.state.store(Item::kDone, std::memory_order_release);
    }
}

void PictureBatch::lookBack() {
    // The names read before the listing was done are looked up now, ahead of take(), which
    // would otherwise look each up itself.
    const std::size_t end = std::min(next_.load(std::memory_order_relaxed), size());
    for (std::size_t index = 0; index < end && !stopping_.load(std::memory_order_relaxed); ++index) {
        Item& item = items_[index];
        std::uint8_t done = Item::kDone;
        if (!item.state.compare_exchange_strong(done, Item::kBusy, std::memory_order_acquire)) continue;
        if (!item.looked) {
            item.listed = folder_.lookup(pathAt(index));
            item.looked = true;
        }
        item.state.store(Item::kDone, std::memory_order_release);
    }
}

bool PictureBatch::claimBuffer(std::uint64_t bytes, std::uint64_t& offset) {
    // The reservations only grow, so the ones that fit never overlap; the first that does not
    // fit ends the reading ahead. A claim is added only where it fits, so the total never passes
    // budget_ and no sum wraps, however large the sizes workers claim at once (a sparse file may
    // report 2^63 bytes).
    std::uint64_t claimed = claimed_.load(std::memory_order_relaxed);
    while (!exhausted_.load(std::memory_order_relaxed)) {
        if (bytes > budget_ - claimed) break;
        if (claimed_.compare_exchange_weak(claimed, claimed + bytes, std::memory_order_relaxed)) {
            offset = claimed;
            return true;
        }
    }
    exhausted_ = true;
    return false;
}

void PictureBatch::readAhead(Item& item, std::string_view path) {
    using Found = Item::Found;
    // Until the listing is done, files are opened on the chance that they exist: take() then
    // keeps what was read only where the listing has the name, as loadPicture would.
    item.looked = listed_.load(std::memory_order_acquire);
    if (item.looked) {
        item.listed = folder_.lookup(path);
        if (item.listed == base::FolderNames::Answer::absent) return;
    }
    // Once the buffer is spent, the workers only look the names up: take() decides the rest, in
    // order, opening a file only where loadPicture would still read it now.
    if (exhausted_) {
        if (item.looked) return;
        listed_.wait(false, std::memory_order_acquire);
        item.looked = true;
        item.listed = folder_.lookup(path);
        return;
    }
    if (item.looked && item.listed == base::FolderNames::Answer::unknown) {
        base::Result<base::FileStatus> status = base::fileStatus(path);
        if (!status) {
            item.found = Found::unopened;
            item.error = std::make_unique<base::Error>(status.error());
            return;
        }
    }
    base::Result<base::OpenFile> file = base::openRegularFile(path);
    if (!file) {
        item.found = Found::unopened;
        item.error = std::make_unique<base::Error>(file.error());
        return;
    }
    std::uint64_t offset = 0;
    if (!claimBuffer(file->size, offset)) return;
    base::Result<std::size_t> read = base::readOpenFileInto(*file, path, buffer_.get() + offset, std::size_t(file->size));
    if (!read && read.error().kind == base::ErrorKind::limit) return;  // it grew since the open
    item.size = file->size;
    if (!read) {
        item.found = Found::unread;
        item.error = std::make_unique<base::Error>(read.error());
        return;
    }
    item.offset = offset;
    item.length = read.value();
    item.found = Found::read;
}

base::Result<PictureResource> PictureBatch::take(std::size_t index) {
    using Found = Item::Found;
    if (lister_.joinable()) lister_.join();
    const std::string_view path = pathAt(index);
    if (workers_.empty()) return loadPicture(path, &folder_);
    Item& item = items_[index];
    // A path no worker has claimed yet is loaded here; one a worker is busy with is waited for
    // (one file's read, some microseconds), spinning, as sleeping and waking for each would cost
    // more.
    for (int spins = 0;;) {
        std::uint8_t state = item.state.load(std::memory_order_acquire);
        if (state != Item::kBusy && item.state.compare_exchange_weak(state, Item::kTaken, std::memory_order_acquire)) {
            if (state == Item::kUnclaimed) return loadPicture(path, &folder_);
            break;
        }
        if (++spins > 64) std::this_thread::yield();
    }
    // loadPicture's steps, on what was found ahead.
    const base::FolderNames::Answer listed = item.looked ? item.listed : folder_.lookup(path);
    if (listed == base::FolderNames::Answer::absent) return noSuchFile();
    if (item.found == Found::nothing) return loadListed(path, listed);
    if (listed == base::FolderNames::Answer::present && heldBytesAreSpent())
        return PictureResource::deferred(std::string(path));
    if (item.found == Found::unopened) return *item.error;
    if (passesHeldBound(item.size)) return PictureResource::deferred(std::string(path));
    if (item.found == Found::unread) return *item.error;
    const std::uint8_t* bytes = buffer_.get() + item.offset;
    return PictureResource(std::vector<std::uint8_t>(bytes, bytes + item.length));
}

DecodeQueue::~DecodeQueue() {
    // The jobs' elements may outlive the queue: they let go of it.
    std::vector<Entry> jobs = std::move(jobs_);
    for (const Entry& e : jobs) e.job->cancel();
}

void DecodeQueue::startFrame() {
    frameStart_ = std::chrono::steady_clock::now();
    frameBudget_ = perFrame_;
    ++frame_;
    waiting_ = 0;
}

void DecodeQueue::endFrame() {
    std::vector<DecodeJob*> gone;
    for (const Entry& e : jobs_)
        if (e.frame != frame_) gone.push_back(e.job);
    for (DecodeJob* job : gone) {
        erase(*job);
        job->cancel();
    }
}

bool DecodeQueue::mayStart() {
    if (!open_) ++waiting_;
    return open_;
}

void DecodeQueue::add(DecodeJob& job) {
    erase(job);
    jobs_.push_back(Entry{&job, frame_});
}

void DecodeQueue::remove(DecodeJob& job) { erase(job); }

void DecodeQueue::erase(DecodeJob& job) {
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [&](const Entry& e) { return e.job == &job; }),
                jobs_.end());
}

bool DecodeQueue::drawn(DecodeJob& job) {
    for (Entry& e : jobs_)
        if (e.job == &job) e.frame = frame_;
    // With input already waiting (a burst being handed on frame by frame), the frame is for the
    // input alone: the job goes on between frames once it has been handled.
    if (inputWaiting_ && inputWaiting_()) return false;
    return run(job, frameStart_ + frameBudget_);
}

bool DecodeQueue::runBetweenFrames(std::chrono::nanoseconds slice) {
    const auto deadline = std::chrono::steady_clock::now() + slice;
    bool finished = false;
    while (!jobs_.empty() && std::chrono::steady_clock::now() < deadline) {
        DecodeJob& job = *jobs_.front().job;
        if (!run(job, deadline)) break;  // stopped: out of time, or input came
        finished = true;
    }
    return finished;
}

bool DecodeQueue::run(DecodeJob& job, std::chrono::steady_clock::time_point deadline) {
    const auto start = std::chrono::steady_clock::now();
    if (start >= deadline) return false;
    auto lastLook = start;
    const std::function<bool()> stop = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        // Input is looked for every quarter of a millisecond: often enough to answer it at once,
        // rarely enough to cost nothing beside the rows.
        if (!inputWaiting_ || now - start < kMinSlice || now - lastLook < std::chrono::microseconds(250)) return false;
        lastLook = now;
        return inputWaiting_();
    };
    const bool finished = job.advance(stop);
    if (finished) erase(job);
    return finished;
}

}  // namespace toolkit
