// Loudness normalisation of a job's sound: each source stream that an output
// re-encodes is measured once, before the conversion, and its gain applied
// to every decoded frame.
#include <cmath>

#include "FFmpeg/run_setup.h"
#include "FFmpeg/loudness.h"
#include "FFmpeg/stream_reader.h"
#include "Formatting/formatting.h"

namespace quillon {

namespace {

// The part of the source the job converts.
MeasuredSpan converted_span(const JobOptions& options)
{
    MeasuredSpan span;
    span.from = options.start_time;
    if (options.recording_time != NO_RECORDING_LIMIT) span.to = options.start_time + options.recording_time;
    return span;
}

} // namespace

void RunSetup::plan_loudness(OutputStreamState& ost, InputStreamState& ist)
{
    if (!job_options.normalise_loudness || ist.loudness_factor) return;
    const std::string output = printf_text("Output #%d.%d", ost.file_index, ost.index);
    ist.loudness_factor = job_options.audio_volume / 256.0; // the volume stays where nothing is measured
    if (!can_read_again(job_files.input(ist.file_index))) {
        return log(0, output + ": loudness not normalised: the source cannot be read twice (a pipe or a device)");
    }
    const DictionaryPtr parameters = opener.input_format_parameters();
    const LoudnessReading reading =
        measure_loudness(job_files.input_name(ist.file_index), job_files.input(ist.file_index)->iformat, parameters.get(),
                         ist.index, converted_span(job_options), [this] { return !runner.stop_requested(); });
    if (!reading.measured) return log(0, output + ": loudness not normalised: " + reading.error);
    if (reading.integrated <= silence_loudness) return log(1, output + ": loudness not normalised: the sound is silent");
    const double target = job_options.loudness_target;
    const double gain = loudness_gain(reading, target);
    ist.loudness_factor = std::pow(10.0, gain / 20.0);
    const bool held_back = gain < target - reading.integrated - 0.05;
    log(1, printf_text("%s: loudness %.1f LUFS, true peak %.1f dBTP measured; gain %+.1f dB applied for %.1f LUFS%s",
                       output.c_str(), reading.integrated, reading.true_peak, gain, target,
                       held_back ? printf_text(" (held back to keep the true peak at %.0f dBTP)", true_peak_ceiling).c_str()
                                 : ""));
}

} // namespace quillon
