/*
 * Builds a ChoiceSource from a probe: its file name and forced format, then the video stream's bit
 * rate, display aspect and frame rate, and the audio stream's bit rate and sample rate. A field
 * the probe cannot supply keeps its -1 default, meaning unknown.
 */
#include "ChoiceMapping/choice_source.h"

#include "Probe/custom_av_probe.h"

namespace quillon {

ChoiceSource ChoiceSourceFromProbe(TCustomAVProbe& probe, int video_stream, int audio_stream)
{
    ChoiceSource source;
    source.FileName = probe.FileName();
    source.FormatName = probe.ForcedFormat();
    // A given index is read directly; with -1 the probe is asked only when the file has a video
    // stream at all.
    if (video_stream >= 0 || probe.FirstVideoStream() >= 0) {
        TVideoStreamInfo video;
        probe.GetVideoStreamInfo(video_stream, video);
        source.VideoBitRate = video.BitRate;
        // An unknown pixel shape means square pixels.
        if (video.DisplayAspectRatio > 0) source.DisplayAspect = video.DisplayAspectRatio;
        else if (video.Width > 0 && video.Height > 0) source.DisplayAspect = float(video.Width) / float(video.Height);
        // For example, 30000/1001 gives 29.97; a zero numerator or denominator leaves the rate at
        // -1 rather than dividing.
        if (video.FrameRateNum > 0 && video.FrameRateDen > 0) source.FrameRate = double(video.FrameRateNum) / video.FrameRateDen;
    }
    if (audio_stream >= 0 || probe.FirstAudioStream() >= 0) {
        TAudioStreamInfo audio;
        probe.GetAudioStreamInfo(audio_stream, audio);
        source.AudioBitRate = audio.BitRate;
        source.SampleRate = audio.SampleRate;
    }
    return source;
}

} // namespace quillon
