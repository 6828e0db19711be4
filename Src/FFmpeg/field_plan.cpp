// Interlaced sources, per output: an MPEG-2 output that keeps the source's
// rows codes the fields as they are (interlaced DCT and motion estimation,
// every picture marked with the source's field order); any other output of
// an interlaced source is deinterlaced first, one picture per frame. A
// progressive source goes on untouched.
#include "FFmpeg/run_setup.h"
#include "FFmpeg/field_order.h"
#include "FFmpeg/stream_reader.h"
#include "Formatting/formatting.h"

namespace quillon {

// The source's field order, found once per input stream.
const FieldReport& RunSetup::source_fields(InputStreamState& ist)
{
    if (ist.fields) return *ist.fields;
    FieldReport report = stated_field_order(ist.stream->codecpar);
    const AVFormatContext* file = job_files.input(ist.file_index);
    if (report.order == FieldOrder::unknown && !can_read_again(file)) {
        report.basis = "not stated, and the source cannot be read twice";
    } else if (report.order == FieldOrder::unknown) {
        const DictionaryPtr parameters = opener.input_format_parameters();
        report = measured_field_order(job_files.input_name(ist.file_index), file->iformat, parameters.get(), ist.index);
    }
    ist.fields = report;
    return *ist.fields;
}

namespace {

// Why the output cannot keep the fields; null when it can.
const char* fields_refusal(const AVCodecContext* encoder, bool same_rows, bool filtered)
{
    if (encoder->codec_id != AV_CODEC_ID_MPEG2VIDEO) return "the output format is progressive only";
    if (!same_rows) return "the picture height changes";
    if (filtered) return "filters change the picture";
    return nullptr;
}

// A conversion that takes chroma rows away (4:2:2 or 4:1:1 to 4:2:0) works on
// each field alone, so that no chroma row mixes the two instants; the
// heights and bands must hold whole chroma rows of each field.
bool converts_fields_apart(AVPixelFormat source, const OutputStreamState& ost, int rows, int crop_top)
{
    const AVPixFmtDescriptor* from = lib::av_pix_fmt_desc_get(source);
    const AVPixFmtDescriptor* to = lib::av_pix_fmt_desc_get(ost.encoder->pix_fmt);
    if (!from || !to || to->log2_chroma_h <= from->log2_chroma_h) return false;
    return rows % 4 == 0 && ost.pad_top % 4 == 0 && crop_top % 4 == 0;
}

} // namespace

void RunSetup::plan_fields(OutputStreamState& ost, InputStreamState& ist)
{
    if (!job_options.auto_fields) return;
    const std::string output = printf_text("Output #%d.%d", ost.file_index, ost.index);
    if (job_options.deinterlace) return log(1, output + ": deinterlaced with bwdif, as asked");
    const FieldReport& source = source_fields(ist);
    const std::string source_text = "the source is " + field_order_text(source);
    if (!source.interlaced()) return log(1, output + ": not deinterlaced: " + source_text);
    // Rows move between fields when bands of an odd height are cut or added.
    const int source_rows = ist.decoder->height - job_options.crop_top - job_options.crop_bottom;
    const bool same_rows = ost.encoder->height - ost.pad_top - ost.pad_bottom == source_rows &&
                           (job_options.crop_top | ost.pad_top) % 2 == 0;
    if (const char* refusal = fields_refusal(ost.encoder, same_rows, ost.filtered)) {
        ist.deinterlace_fields = true;
        return log(1, output + ": deinterlaced with bwdif: " + source_text + " and " + refusal);
    }
    // The engine's "top" option, when given, names the order instead.
    const int asked = job_options.top_field_first;
    const bool top_first = asked == -1 ? source.order == FieldOrder::top_first : asked != 0;
    ost.encoder->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    ost.encoder->field_order = top_first ? AV_FIELD_TT : AV_FIELD_BB;
    ost.kept_fields = top_first ? FieldOrder::top_first : FieldOrder::bottom_first;
    log(1, output + ": fields kept, coded interlaced " + (top_first ? "top" : "bottom") + " field first: " +
               source_text);
    ost.scale_fields = converts_fields_apart(ist.decoder->pix_fmt, ost, source_rows, job_options.crop_top);
    if (ost.scale_fields)
        log(1, output + ": colours converted field by field, " + lib::av_get_pix_fmt_name(ist.decoder->pix_fmt) + " to " +
                   lib::av_get_pix_fmt_name(ost.encoder->pix_fmt));
}

// A picture of an output that keeps the fields says it is interlaced, in the
// source's order, whatever its decoder set.
void mark_kept_fields(const OutputStreamState& ost, AVFrame* picture)
{
    if (ost.kept_fields != FieldOrder::top_first && ost.kept_fields != FieldOrder::bottom_first) return;
    picture->interlaced_frame = 1;
    picture->top_field_first = ost.kept_fields == FieldOrder::top_first;
}

} // namespace quillon
