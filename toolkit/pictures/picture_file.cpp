#include "toolkit/pictures/picture_file.h"

#include "base/file.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace toolkit {

namespace {

// File bytes held by resources waiting to be decoded.
std::atomic<std::uint64_t> heldPictureBytes{0};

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

base::Result<PictureResource> loadPicture(std::string_view path) {
    base::Result<base::FileStatus> status = base::fileStatus(path);
    if (!status) return status.error();
    if (!status->regular) return base::Error{base::ErrorKind::read, std::string(path) + " is not a regular file"};
    if (heldPictureBytes + status->size > kMaxHeldPictureBytes) return PictureResource::deferred(std::string(path));
    // Bounded all the same: a file that grows between the query and the read stops at the bound.
    base::Result<std::vector<std::uint8_t>> bytes = base::readWholeFile(path, kMaxHeldPictureBytes);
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
