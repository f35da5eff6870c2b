#include "toolkit/pictures/picture_file.h"

#include "base/file.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace toolkit {

namespace {

// File bytes held by resources waiting to be decoded.
std::atomic<std::uint64_t> heldPictureBytes{0};
// Set once a file had to be deferred for the held bytes' bound: later files are deferred too,
// without opening them, until decoding has released most of the bytes.
std::atomic<bool> heldBytesSpent{false};

}  // namespace

PictureResource::PictureResource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    heldPictureBytes += bytes_.size();
}

PictureResource::~PictureResource() { heldPictureBytes -= bytes_.size(); }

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

base::Result<PictureResource> loadPicture(std::string_view path, const base::FolderNames* folder) {
    // The status query: the folder's listing answers it for most names without a system call;
    // a name it cannot answer for is queried on its own. Either way the file is then opened once.
    const base::FolderNames::Answer listed = folder ? folder->lookup(path) : base::FolderNames::Answer::unknown;
    // Short, without the path: with many rows most icons are absent, and this costs no allocation.
    if (listed == base::FolderNames::Answer::absent) return base::Error{base::ErrorKind::read, "no such file"};
    if (listed == base::FolderNames::Answer::unknown) {
        base::Result<base::FileStatus> status = base::fileStatus(path);
        if (!status) return status.error();
    } else if (heldBytesSpent && heldPictureBytes > kMaxHeldPictureBytes / 2) {
        // The held bytes are spent: whatever its size, the file is read when it is decoded, so
        // it is not even opened now.
        return PictureResource::deferred(std::string(path));
    }
    base::Result<base::OpenFile> file = base::openRegularFile(path);
    if (!file) return file.error();
    if (heldPictureBytes + file->size > kMaxHeldPictureBytes) {
        // Streamed from the file as it decodes instead, whatever its size.
        heldBytesSpent = true;
        return PictureResource::deferred(std::string(path));
    }
    // Bounded all the same: a file that grows between the open and the read stops at the bound.
    base::Result<std::vector<std::uint8_t>> bytes = base::readOpenFile(*file, path, kMaxHeldPictureBytes);
    if (!bytes) return bytes.error();
    return PictureResource(std::move(bytes).value());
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
