/*
 * Estimates time left from output ms per converting ms. Progress feeds the reports, and Pause and
 * Resume keep paused time out of the converting time. Rate, SecondsLeft and Elapsed read the state
 * those calls keep. When Start was not called, the first Progress call starts the timing. A rate
 * counts as steady only after three reports in a row each within 10 % of the one before, once at
 * least a second has been spent converting.
 */
#include "Component/time_left.h"

#include <cmath>

namespace quillon {

namespace {
constexpr std::chrono::milliseconds min_active{1000}; // too early to tell before this
constexpr int steady_reports = 3;
constexpr double steady_change = 0.1; // a rate that moves less than 10 % per report
} // namespace

// Resets every field, the pause state and steady count included, so a restarted record times from
// zero.
void TimeLeft::Start(Clock::time_point now)
{
    *this = TimeLeft{};
    started_ = true;
    start_ = now;
    first_done_ms_ = 0;
}

void TimeLeft::Pause(Clock::time_point now)
{
    if (!started_ || paused_) return;
    paused_ = true;
    paused_at_ = now;
}

void TimeLeft::Resume(Clock::time_point now)
{
    if (!paused_) return;
    paused_ = false;
    paused_total_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - paused_at_);
}

std::chrono::milliseconds TimeLeft::active(Clock::time_point now) const
{
    // While paused the clock stops at the pause moment, so reading during a pause does not add
    // converting time.
    const Clock::time_point end = paused_ ? paused_at_ : now;
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start_) - paused_total_;
}

void TimeLeft::Progress(Clock::time_point now, int64_t done_ms, int64_t total_ms)
{
    if (!started_) {
        Start(now);
        first_done_ms_ = done_ms; // the part done before the first report is not timed
    }
    done_ms_ = done_ms;
    total_ms_ = total_ms;
    const auto converting = active(now);
    // Example: the first report is at 2000 ms done; 4000 converting ms later, 10000 ms done gives
    // 8000 timed ms and a rate of 2.0.
    const int64_t timed_ms = done_ms - first_done_ms_;
    if (converting <= std::chrono::milliseconds(0) || timed_ms <= 0) return;
    const double rate = static_cast<double>(timed_ms) / static_cast<double>(converting.count());
    // The first rate has no rate before it, so it never counts as near.
    const bool near = rate_ > 0 && std::fabs(rate - rate_) <= steady_change * rate_;
    steady_count_ = near ? steady_count_ + 1 : 0;
    rate_ = rate;
    // Reports within the first second of converting never count toward a steady rate, however
    // close they are.
    if (converting < min_active) steady_count_ = 0;
}

std::optional<double> TimeLeft::Rate() const
{
    if (steady_count_ < steady_reports || rate_ <= 0) return std::nullopt;
    return rate_;
}

std::optional<int64_t> TimeLeft::SecondsLeft() const
{
    const auto rate = Rate();
    if (!rate || total_ms_ <= 0) return std::nullopt;
    // Example: total 60000, done 20000 and rate 2.0 give 40000 / 2.0 / 1000 = 20 seconds; done
    // past the total gives 0.
    const int64_t remaining = total_ms_ > done_ms_ ? total_ms_ - done_ms_ : 0;
    return static_cast<int64_t>(std::llround(static_cast<double>(remaining) / *rate / 1000.0));
}

std::chrono::milliseconds TimeLeft::Elapsed(Clock::time_point now) const
{
    if (!started_) return std::chrono::milliseconds(0);
    // Adds the time the output done before timing would have taken at the current rate, e.g. 2000
    // ms / 2.0 = 1000 ms.
    const int64_t untimed = rate_ > 0 && first_done_ms_ > 0 ? std::llround(first_done_ms_ / rate_) : 0;
    return active(now) + std::chrono::milliseconds(untimed);
}

std::optional<int64_t> RunSecondsLeft(int64_t remaining_ms, double combined_rate)
{
    if (combined_rate <= 0) return std::nullopt;
    // A negative remainder counts as nothing left, giving 0 seconds.
    if (remaining_ms < 0) remaining_ms = 0;
    return static_cast<int64_t>(std::llround(static_cast<double>(remaining_ms) / combined_rate / 1000.0));
}

} // namespace quillon
