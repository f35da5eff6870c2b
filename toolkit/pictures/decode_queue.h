// The decode queue: when images may decode, and how their decoding is spread over time.
//
// Supports: no decoding in the frames before the window is on screen; a time budget for it in
// each frame, none in a frame that answers input; going on between frames, oldest first, while
// nothing else is to be done; stopping for input as soon as it arrives; letting go of pictures no
// longer drawn.
// Does not: decode (the jobs do, picture.h), read files, or run on another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace toolkit {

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
    // What decoding it costs, in the same unit for every job (a picture's pixel count); asked
    // once, when it is added.
    virtual std::uint64_t cost() const = 0;
};

// When images may decode, and the decoding of the pictures under way.
//
// Not until open() (the window calls it once its first frame after being shown is on screen).
// Then each frame may spend `perFrame` decoding the images it draws (a frame that answers input,
// none), and between frames the loop lets the jobs go on while nothing else is to be done.
// What is cheap goes first, so that a view's small icons show at once and a large picture among
// them after them: between frames the jobs go cheapest first (oldest first among equals), and in
// a frame a job waits while a cheaper one is unfinished. Decoding stops for input: once a job
// has had kMinSlice, it stops as soon as `inputWaiting` says input has arrived, so a click is
// answered in the next frame however large the picture. A job whose element was not drawn in the
// latest frame is cancelled, so only what shows is decoded.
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
    // already or a cheaper job is unfinished. True when finished.
    bool drawn(DecodeJob& job);
    // Whether jobs are under way.
    bool busy() const { return !jobs_.empty(); }
    // Between frames: advances the jobs, cheapest first, for at most `slice` (less when input
    // arrives). True when one finished, so that a frame shows it.
    bool runBetweenFrames(std::chrono::nanoseconds slice);

private:
    struct Entry {
        DecodeJob* job;
        std::uint64_t frame;  // the latest frame that drew it
        std::uint64_t cost;   // the job's, when it was added
    };
    // The cheapest job, the oldest among equals; jobs_ must not be empty.
    DecodeJob& cheapest() const;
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
    std::vector<Entry> jobs_;  // oldest first
};

}  // namespace toolkit
