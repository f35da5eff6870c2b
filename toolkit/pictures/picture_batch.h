// The picture batch: many picture files loaded in order, as PictureLoader loads them, with their
// folder listed and their files read ahead on threads of the batch's own.
//
// Supports: one listing of the folder answering every path's status query; reading ahead within
// what the bound on held bytes leaves, into one buffer, without allocating; the bound applied on
// the caller's thread, path by path, in order, so what each path gives never depends on the
// threads.
// Does not: keep a thread past the batch, fail for want of threads (it does their work itself),
// decode (picture.h does), or change the process's settings (what it frees, it frees; giving
// pages back to the system is the program's choice).
#pragma once

#include "base/folder.h"
#include "base/result.h"
#include "base/thread.h"
#include "toolkit/pictures/picture_file.h"
#include "toolkit/pictures/picture_resource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Many pictures loaded in order, as one PictureLoader loads them with a listing of their folder,
// with the listing made and the files read ahead on threads of the batch's own. With thousands
// of icons, start-up's time is mostly the file system's (the listing, then an open, a status, two
// reads and a close for each file); on threads those overlap with each other and with the
// caller's own work. What take(i) gives is what a fresh PictureLoader's load(path i, listing)
// gives called for every path in order: the workers take the same steps (load_steps.h) but read
// only within what the bound on held bytes leaves, and the bound is applied on the caller's
// thread, path by path, in order.
class PictureBatch {
public:
    // Starts listing the names in `folder` that end in `suffix`; they answer the status queries
    // of the paths, which are relative to that folder (a path with a slash is queried on its own).
    PictureBatch(std::string folder, std::string suffix);
    // Stops the threads, waits for them, and frees what the batch held.
    ~PictureBatch();
    PictureBatch(const PictureBatch&) = delete;
    PictureBatch& operator=(const PictureBatch&) = delete;

    // Room for `paths` paths of `bytes` in all.
    void reserve(std::size_t paths, std::size_t bytes);
    // Adds the next path; only before start().
    void add(std::string_view path);
    std::size_t size() const { return ends_.size(); }
    // Starts reading ahead on `workers` threads, or as many as the system gives (none: take()
    // loads each picture itself); once.
    void start(unsigned workers = defaultWorkers());
    // The picture at path `index`; after start(), each index taken once, in increasing order.
    // The first waits for the listing.
    base::Result<PictureResource> take(std::size_t index);

    // Up to eight threads: past them more gain little (here, 24,000 icons read in 110 ms on one
    // thread, 25 ms on eight, 22 ms on twelve), and the machine has other work at start-up.
    static unsigned defaultWorkers();
    // Fewer paths, or fewer names in the folder, are loaded by take() alone.
    static constexpr std::size_t kMinPathsToReadAhead = 64;

private:
    class WorkerSteps;
    class TakeSteps;
    struct Item;
    std::string_view pathAt(std::size_t index) const;
    void work();
    void lookBack();
    void readAhead(Item& item, std::string_view path);
    bool claimBuffer(std::uint64_t bytes, std::uint64_t& offset);
    // The listing is done and holds few names.
    bool fewNames() const;

    PictureLoader loader_;            // take()'s: the bound, applied in order
    base::FolderNames folder_;        // written by lister_, then only read
    std::atomic<bool> listed_{false};  // folder_ is done
    base::Thread lister_;             // none once joined, or when none could be started
    std::string paths_;               // one after another
    std::vector<std::size_t> ends_;   // where each path ends in paths_
    std::unique_ptr<Item[]> items_;
    std::uint64_t budget_ = 0;        // what the bound on held bytes left when reading began
    std::unique_ptr<std::uint8_t[]> buffer_;  // budget_ bytes, where the workers read
    std::atomic<std::uint64_t> claimed_{0};  // bytes of buffer_ claimed by the workers
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> exhausted_{false};  // the buffer is spent: the workers only look names up
    std::atomic<bool> lookingBack_{false};  // a worker looks up the names read before the listing
    std::vector<base::Thread> workers_;  // as many as could be started
};

}  // namespace toolkit
