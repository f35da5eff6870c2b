// The decode queue: which picture decodes next, for how long in a frame and between frames, and
// when it stops for input.
#include "toolkit/pictures/decode_queue.h"

#include <algorithm>

namespace toolkit {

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
    jobs_.push_back(Entry{&job, frame_, job.cost()});
}

void DecodeQueue::remove(DecodeJob& job) { erase(job); }

void DecodeQueue::erase(DecodeJob& job) {
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [&](const Entry& e) { return e.job == &job; }),
                jobs_.end());
}

bool DecodeQueue::drawn(DecodeJob& job) {
    std::uint64_t cost = 0;
    for (Entry& e : jobs_)
        if (e.job == &job) {
            e.frame = frame_;
            cost = e.cost;
        }
    // With input already waiting (a burst being handed on frame by frame), the frame is for the
    // input alone: the job goes on between frames once it has been handled.
    if (inputWaiting_ && inputWaiting_()) return false;
    // A cheaper job has the frame's time first: this one goes on between frames, or in a later
    // frame, once the cheaper ones are done.
    if (std::any_of(jobs_.begin(), jobs_.end(), [&](const Entry& e) { return e.cost < cost; })) return false;
    return run(job, frameStart_ + frameBudget_);
}

bool DecodeQueue::runBetweenFrames(std::chrono::nanoseconds slice) {
    const auto deadline = std::chrono::steady_clock::now() + slice;
    bool finished = false;
    while (!jobs_.empty() && std::chrono::steady_clock::now() < deadline) {
        DecodeJob& job = cheapest();
        if (!run(job, deadline)) break;  // stopped: out of time, or input came
        finished = true;
    }
    return finished;
}

DecodeJob& DecodeQueue::cheapest() const {
    return *std::min_element(jobs_.begin(), jobs_.end(), [](const Entry& a, const Entry& b) { return a.cost < b.cost; })
                ->job;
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
