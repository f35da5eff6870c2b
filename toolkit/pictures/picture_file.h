// Picture files: the bytes of an icon file read whole or, past a bound, read as it is decoded;
// and the queue that says when images may decode and spreads their decoding over time.
//
// Supports: reading a picture file whole at start-up through the status query and the shared
// whole-file reader (regular files only, so a FIFO or a device named like a picture cannot hang
// or flood the program); a bound on the bytes held by all resources together (a file past it, of
// any size, is streamed from the file when it is decoded instead, so neither large files nor many
// of them exhaust memory); a decode queue that keeps decoding out of the frames before the window
// is on screen, gives each frame a time budget for it, goes on between frames while nothing else
// is to be done, stops for input as soon as it arrives, and lets go of pictures no longer drawn;
// many pictures loaded in order with their files read ahead on worker threads (PictureBatch).
// Does not: decode (picture.h does), touch the GPU, or keep a thread past a batch.
#pragma once

#include "base/folder.h"
#include "base/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace toolkit {

// Largest total of file bytes that resources hold while they wait to be decoded: a few hundred
// icons of a usual size. Past it, files (and any single file larger than this) are streamed from
// the file when decoded, so memory grows neither with the number of large (or linked) files a
// catalogue names nor with their size.
inline constexpr std::uint64_t kMaxHeldPictureBytes = std::uint64_t{16} << 20;

// The bytes of a picture file, read whole; not yet known to be a picture. Its bytes count
// towards kMaxHeldPictureBytes for as long as it holds them.
class PictureResource {
public:
    explicit PictureResource(std::vector<std::uint8_t> bytes = {});
    ~PictureResource();
    PictureResource(PictureResource&& other) noexcept;
    PictureResource& operator=(PictureResource&& other) noexcept;
    PictureResource(const PictureResource&) = delete;
    PictureResource& operator=(const PictureResource&) = delete;

    // A resource whose file is read only as it is decoded.
    static PictureResource deferred(std::string path);

    // The bytes held now (empty while deferred).
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Whether the file is still to be read, and its path then.
    bool isDeferred() const { return !deferredPath_.empty(); }
    const std::string& path() const { return deferredPath_; }
    // Lets go of the bytes (or the path): the resource holds nothing afterwards.
    void release();

private:
    std::vector<std::uint8_t> bytes_;
    std::string deferredPath_;
};

// Asks for the status of `path` and, when it names a regular file, reads it whole, or defers the
// read when the bytes held by resources would pass kMaxHeldPictureBytes. An error when the status
// query fails, the path is not a regular file, holds a NUL byte or cannot be read.
// `folder`, a listing of the folder `path` is relative to, answers the status query where it can
// (many icons: one listing instead of a query each).
base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder = nullptr);

// Many pictures loaded in order, each as loadPicture loads it with a listing of their folder,
// with the listing made and the files read ahead on threads of the batch's own. With thousands
// of icons, start-up's time is mostly the file system's (the listing, then an open, a status, two
// reads and a close for each file); on threads those overlap with each other and with the
// caller's own work. What take(i) gives is what loadPicture(path i, listing) gives called for
// every path in order: the workers read only within what the bound on held bytes leaves, and the
// bound is applied on the caller's thread, path by path, in order.
class PictureBatch {
public:
    // Starts listing the names in `folder` that end in `suffix`; they answer the status queries
    // of the paths, which are relative to that folder (a path with a slash is queried on its own).
    PictureBatch(std::string folder, std::string suffix);
    // Stops the threads and waits for them.
    ~PictureBatch();
    PictureBatch(const PictureBatch&) = delete;
    PictureBatch& operator=(const PictureBatch&) = delete;

    // Room for `paths` paths of `bytes` in all.
    void reserve(std::size_t paths, std::size_t bytes);
    // Adds the next path; only before start().
    void add(std::string_view path);
    std::size_t size() const { return ends_.size(); }
    // Starts reading ahead on `workers` threads (none: take() loads each picture itself); once.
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
    struct Item;
    std::string_view pathAt(std::size_t index) const;
    void work();
    void lookBack();
    void readAhead(Item& item, std::string_view path);
    bool claimBuffer(std::uint64_t bytes, std::uint64_t& offset);
    // The listing is done and holds few names.
    bool fewNames() const;

    base::FolderNames folder_;        // written by lister_, then only read
    std::atomic<bool> listed_{false};  // folder_ is done
    std::thread lister_;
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
    std::vector<std::thread> workers_;
};

// A picture being decoded, which can go on between frames.
class DecodeJob {
public:
    virtual ~DecodeJob() = default;
    // Decodes until done or until `stop` returns true (asked between rows). True when the job is
    // finished, with a picture or without one; it then leaves the queue.
    virtual bool advance(const std::function<bool()>& stop) = 0;
    // Gives up for now (its element is no longer drawn): drops the decoder and what it holds, to
    // start again should it be drawn again. It leaves the queue.
    virtual void cancel() = 0;
};

// When images may decode, and the decoding of the pictures under way.
//
// Not until open() (the window calls it once its first frame after being shown is on screen).
// Then each frame may spend `perFrame` decoding the images it draws (a frame that answers input,
// none), and between frames the loop
// lets the jobs go on, oldest first, while nothing else is to be done. Decoding stops for input:
// once a job has had kMinSlice, it stops as soon as `inputWaiting` says input has arrived, so a
// click is answered in the next frame however large the picture. A job whose element was not
// drawn in the latest frame is cancelled, so only what shows is decoded.
class DecodeQueue {
public:
    // Decoding time a job has before input stops it.
    static constexpr std::chrono::nanoseconds kMinSlice = std::chrono::milliseconds(2);

    // Closed, with `perFrame` of decoding time in each frame: by default one frame at 60 Hz, so
    // that a screenful of icons decodes in one or two frames and scrolling onto new rows still
    // keeps up with the display.
    explicit DecodeQueue(std::chrono::nanoseconds perFrame = std::chrono::milliseconds(16))
        : perFrame_(perFrame) {}
    ~DecodeQueue();
    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    // From now on images may decode.
    void open() { open_ = true; }
    bool isOpen() const { return open_; }
    // Asked while decoding whether input waits (the platform's queue); nothing: never.
    void setInputWaiting(std::function<bool()> inputWaiting) { inputWaiting_ = std::move(inputWaiting); }

    // Begins a frame: its time budget starts now, and no image is waiting yet.
    void startFrame();
    // This frame answers input: it decodes nothing itself, so that it shows as soon as it can
    // (pictures drawn in it start, and go on between frames).
    void answersInput() { frameBudget_ = std::chrono::nanoseconds(0); }
    // Ends a frame whose elements were all drawn: cancels the jobs it did not draw.
    void endFrame();
    // Whether an image may start decoding now; when not, it counts as waiting in this frame.
    bool mayStart();
    // Images drawn in this frame that could not start: another frame should follow.
    int waiting() const { return waiting_; }

    // Registers a job that has started, or lets go of one (its element is going away).
    void add(DecodeJob& job);
    void remove(DecodeJob& job);
    // `job` was drawn in this frame: advances it within the frame's budget, unless input waits
    // already. True when finished.
    bool drawn(DecodeJob& job);
    // Whether jobs are under way.
    bool busy() const { return !jobs_.empty(); }
    // Between frames: advances the jobs, oldest first, for at most `slice` (less when input
    // arrives). True when one finished, so that a frame shows it.
    bool runBetweenFrames(std::chrono::nanoseconds slice);

private:
    struct Entry {
        DecodeJob* job;
        std::uint64_t frame;  // the latest frame that drew it
    };
    // Runs `job` until `deadline` (or input); true when it finished.
    bool run(DecodeJob& job, std::chrono::steady_clock::time_point deadline);
    void erase(DecodeJob& job);

    std::chrono::nanoseconds perFrame_;
    std::chrono::nanoseconds frameBudget_{0};  // this frame's
    bool open_ = false;
    std::function<bool()> inputWaiting_;
    std::chrono::steady_clock::time_point frameStart_{};
    std::uint64_t frame_ = 0;
    int waiting_ = 0;
    std::vector<Entry> jobs_;
};

}  // namespace toolkit
