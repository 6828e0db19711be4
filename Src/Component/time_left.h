// Time left for a conversion, from the rate at which its output time grows.
// The rate is measured over the time spent converting (paused time does not
// count), and an estimate is given only once the rate is steady.
#pragma once

#include <chrono>
#include <optional>

namespace quillon {

class TimeLeft {
public:
    using Clock = std::chrono::steady_clock;

    // Starts timing; the first progress report starts it too.
    void Start(Clock::time_point now);
    void Pause(Clock::time_point now);
    void Resume(Clock::time_point now);
    // A progress report: output time done and expected, in ms.
    void Progress(Clock::time_point now, int64_t done_ms, int64_t total_ms);
    // Seconds left, once the rate is steady.
    std::optional<int64_t> SecondsLeft() const;
    // Output ms converted per converting ms, once steady.
    std::optional<double> Rate() const;
    // Converting time so far (what a finished file took), including an
    // estimate for the part done before timing started.
    std::chrono::milliseconds Elapsed(Clock::time_point now) const;
    bool Started() const { return started_; }

private:
    std::chrono::milliseconds active(Clock::time_point now) const;

    bool started_ = false;
    Clock::time_point start_{};
    Clock::time_point paused_at_{};
    bool paused_ = false;
    std::chrono::milliseconds paused_total_{0};
    int64_t done_ms_ = 0, total_ms_ = 0;
    int64_t first_done_ms_ = 0; // output time already done when timing started
    double rate_ = 0;      // output ms per converting ms since the start
    int steady_count_ = 0; // reports in a row that changed the rate little
};

// The whole list: the output time still to convert over the running files'
// combined rate (output ms per ms); nothing without a rate.
std::optional<int64_t> RunSecondsLeft(int64_t remaining_ms, double combined_rate);

} // namespace quillon
