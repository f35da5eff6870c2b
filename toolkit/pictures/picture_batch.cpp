// The picture batch: its folder listed, its files read ahead on worker threads, and each taken in
// order under the byte bound.
#include "toolkit/pictures/picture_batch.h"

#include "base/file.h"
#include "toolkit/pictures/load_steps.h"

#include <algorithm>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace toolkit {

// What a worker found for one path: the file system's steps of its load, taken ahead, before the
// bound is applied. `state` says who has the item: a worker writes the rest while it is busy
// with it, then lets go of it done (and may take it once more, to look up a name read before the
// listing was done); take() has it once it is taken, and no worker touches it then.
struct PictureBatch::Item {
    static constexpr std::uint8_t kUnclaimed = 0, kBusy = 1, kDone = 2, kTaken = 3;
    enum class Found : std::uint8_t {
        nothing,    // not opened, or not read: take() loads it
        noStatus,   // the status query failed (`error`)
        unopened,   // the open failed (`error`)
        unread,     // opened, of `size` bytes, but the read failed (`error`)
        read,       // opened, of `size` bytes, and read into the batch's buffer at `offset`
    };
    std::atomic<std::uint8_t> state{kUnclaimed};
    Found found = Found::nothing;
    bool looked = false;  // whether `listed` holds the listing's answer (it may not be done yet)
    base::FolderNames::Answer listed = base::FolderNames::Answer::unknown;
    std::uint64_t size = 0;
    std::uint64_t offset = 0, length = 0;
    std::unique_ptr<base::Error> error;
};

// A worker's steps: it queries, opens and reads, and records what it found in the item. It does
// not know the bound (take() applies it, in order), so nothing counts as spent, and a file is read
// when the buffer has room for it. What the load gives is dropped; nothing is allocated for it
// but the errors.
class PictureBatch::WorkerSteps {
public:
    WorkerSteps(PictureBatch& batch, Item& item) : batch_(batch), item_(item) {}

    base::Result<bool> status(std::string_view path) {
        base::Result<base::FileStatus> status = base::fileStatus(path);
        if (status) return true;
        record(Item::Found::noStatus, status.error());
        return status.error();
    }
    static bool spent() { return false; }
    base::Result<std::uint64_t> open(std::string_view path) {
        base::Result<base::OpenFile> file = base::openRegularFile(path);
        if (!file) {
            record(Item::Found::unopened, file.error());
            return file.error();
        }
        file_ = std::move(file).value();
        return file_.size;
    }
    bool admits(std::uint64_t size) { return batch_.claimBuffer(size, offset_); }
    base::Result<PictureResource> read(std::string_view path) {
        base::Result<std::size_t> read =
            base::readOpenFileInto(file_, path, batch_.buffer_.get() + offset_, std::size_t(file_.size));
        if (!read && read.error().kind == base::ErrorKind::limit) return PictureResource();  // it grew since the open
        item_.size = file_.size;
        if (!read) {
            record(Item::Found::unread, read.error());
            return PictureResource();
        }
        item_.offset = offset_;
        item_.length = read.value();
        item_.found = Item::Found::read;
        return PictureResource();
    }
    static PictureResource deferred(std::string_view) { return PictureResource(); }

private:
    void record(Item::Found found, const base::Error& error) {
        item_.found = found;
        item_.error = std::make_unique<base::Error>(error);
    }

    PictureBatch& batch_;
    Item& item_;
    base::OpenFile file_;
    std::uint64_t offset_ = 0;
};

// take()'s steps for a path a worker went through: what the worker found, and the bound, which
// the batch's loader applies.
class PictureBatch::TakeSteps {
public:
    TakeSteps(PictureBatch& batch, const Item& item) : batch_(batch), item_(item) {}

    base::Result<bool> status(std::string_view) {
        if (item_.found == Item::Found::noStatus) return *item_.error;
        return true;
    }
    bool spent() const { return batch_.loader_.spent(); }
    base::Result<std::uint64_t> open(std::string_view) {
        if (item_.found == Item::Found::noStatus || item_.found == Item::Found::unopened) return *item_.error;
        return item_.size;
    }
    bool admits(std::uint64_t size) { return batch_.loader_.admits(size); }
    base::Result<PictureResource> read(std::string_view) {
        if (item_.found == Item::Found::unread) return *item_.error;
        const std::uint8_t* bytes = batch_.buffer_.get() + item_.offset;
        return PictureResource(std::vector<std::uint8_t>(bytes, bytes + item_.length));
    }
    static PictureResource deferred(std::string_view path) { return PictureResource::deferred(std::string(path)); }

private:
    PictureBatch& batch_;
    const Item& item_;
};

PictureBatch::PictureBatch(std::string folder, std::string suffix) {
    // The listing is the batch's first and longest single step (a large folder's entries come
    // from the kernel one by one): it runs while the caller adds the paths and does its own work.
    // This thread touches the file system and folder_ alone (published through listed_), and
    // nothing of the window system: no GLFW, AppKit or OpenGL.
    const auto list = [this, folder = std::move(folder), suffix = std::move(suffix)] {
        folder_ = base::FolderNames::list(folder, suffix);
        listed_.store(true, std::memory_order_release);
        listed_.notify_all();
    };
    base::Result<base::Thread> lister = base::Thread::start("folder lister", list);
    if (lister)
        lister_ = std::move(lister).value();
    else
        list();  // no thread to be had: listed here, now
}

PictureBatch::~PictureBatch() {
    if (lister_.joinable()) lister_.join();
    stopping_ = true;
    for (base::Thread& worker : workers_) worker.join();
    // The listing, the paths and the buffer were the batch's alone: they are freed now, not
    // with the caller's objects (with 100,000 paths, about 1.2 MiB). Whether their pages go back
    // to the system is the program's choice.
    items_.reset();
    buffer_.reset();
    folder_ = base::FolderNames();
    std::string().swap(paths_);
    std::vector<std::size_t>().swap(ends_);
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
    const std::uint64_t held = heldPictureBytes();
    budget_ = held >= kMaxHeldPictureBytes ? 0 : kMaxHeldPictureBytes - held;
    buffer_.reset(new std::uint8_t[std::size_t(budget_)]);
    for (unsigned i = 0; i < workers; ++i) {
        base::Result<base::Thread> worker = base::Thread::start("picture reader", [this] { work(); });
        if (!worker) break;  // as many as the system gives; with none, take() loads each itself
        workers_.push_back(std::move(worker).value());
    }
    if (workers_.empty()) {
        items_.reset();
        buffer_.reset();
    }
}

void PictureBatch::work() {
    // A worker thread touches the file system, its claimed items and its claimed stretch of
    // buffer_, and reads the paths and the finished listing; nothing of the window system: no
    // GLFW, AppKit or OpenGL.
#ifdef __linux__
    // A table of descriptors of its own: every open and close takes the table's lock, which the
    // workers would otherwise contend for with each other and with the caller's threads. Only
    // this thread's own descriptors live in it (it opens and closes each file itself, and shares
    // none), so the rest of the process is unaffected; without it the worker still works.
    (void)::unshare(CLONE_FILES);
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
    // Until the listing is done, files are opened on the chance that they exist, as for a listed
    // name: take() then keeps what was found only where the listing has the name.
    item.looked = listed_.load(std::memory_order_acquire);
    if (item.looked) item.listed = folder_.lookup(path);
    // Once the buffer is spent, the workers only look the names up: take() decides the rest, in
    // order, opening a file only where a load would still read it now.
    if (exhausted_) {
        if (item.looked) return;
        listed_.wait(false, std::memory_order_acquire);
        item.looked = true;
        item.listed = folder_.lookup(path);
        return;
    }
    WorkerSteps steps(*this, item);
    (void)detail::loadInOrder(path, item.looked ? item.listed : base::FolderNames::Answer::present, steps);
}

base::Result<PictureResource> PictureBatch::take(std::size_t index) {
    if (lister_.joinable()) lister_.join();
    const std::string_view path = pathAt(index);
    if (workers_.empty()) return loader_.load(path, &folder_);
    Item& item = items_[index];
    // A path no worker has claimed yet is loaded here; one a worker is busy with is waited for
    // (one file's read, some microseconds), spinning, as sleeping and waking for each would cost
    // more.
    for (int spins = 0;;) {
        std::uint8_t state = item.state.load(std::memory_order_acquire);
        if (state != Item::kBusy && item.state.compare_exchange_weak(state, Item::kTaken, std::memory_order_acquire)) {
            if (state == Item::kUnclaimed) return loader_.load(path, &folder_);
            break;
        }
        if (++spins > 64) std::this_thread::yield();
    }
    // The load's steps on what the worker found; where it found nothing, on the file system.
    const base::FolderNames::Answer listed = item.looked ? item.listed : folder_.lookup(path);
    if (item.found == Item::Found::nothing) return loader_.load(path, listed);
    TakeSteps steps(*this, item);
    return detail::loadInOrder(path, listed, steps);
}

}  // namespace toolkit
