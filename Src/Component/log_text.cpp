/*
 * Builds library log lines: the bracketed prefix, removal of context addresses, formatting into a
 * fixed buffer of log_buffer_size bytes, and splitting at line feeds. compose_log_text writes the
 * pending start, then the formatted message, and marks the text as cut when either did not fit. A
 * cut text loses any incomplete UTF-8 sequence at its end, and its last piece becomes a line
 * instead of pending rest.
 */
#include "Component/log_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace quillon {

namespace {

// Drops an incomplete UTF-8 sequence at the end of a cut text.
void trim_partial_character(std::string& text)
{
    std::size_t start = text.size();
    int continuation = 0;
    // Walks back over at most three continuation bytes (top bits 10).
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80 && continuation < 3) {
        --start;
        ++continuation;
    }
    // Empty, or nothing but continuation bytes: there is no lead byte to judge by, so the text
    // stays.
    if (start == 0) return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // Example: a text ending in E2 82 has one continuation byte, and lead E2 means a length of 3;
    // since 1 + 1 < 3, both bytes go. Ending in E2 82 AC gives 2 + 1 = 3, so it stays.
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > 1 && continuation + 1 < length) text.resize(start - 1);
}

} // namespace

std::string log_prefix(const AVClass* descriptor, void* context)
{
    const char* name = descriptor->item_name ? descriptor->item_name(context) : descriptor->class_name;
    return std::string("[") + (name ? name : "") + "] ";
}

std::string without_log_addresses(std::string_view line)
{
    std::string result;
    result.reserve(line.size());
    std::size_t from = 0;
    // A match is removed only when at least one hex digit follows " @ 0x" and a ']' comes right
    // after them; "[avi @ 0x1f] x" becomes "[avi] x". Otherwise the scanned text is copied and the
    // search resumes after it.
    for (std::size_t at = line.find(" @ 0x"); at != std::string_view::npos; at = line.find(" @ 0x", from)) {
        std::size_t end = at + 5;
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
        if (end == at + 5 || end >= line.size() || line[end] != ']') { // not an address in a prefix
            result.append(line.substr(from, end - from));
            from = end;
            continue;
        }
        result.append(line.substr(from, at - from));
        from = end;
    }
    return result.append(line.substr(from));
}

LogText compose_log_text(const std::string& start, const char* format, va_list args)
{
    char buffer[log_buffer_size] = {};
    // The start is clipped to leave room for the terminating zero. vsnprintf returns the full
    // length it wanted, so length + written >= 2048 means the message was truncated. Example: a
    // 2047-byte start leaves one byte, and any non-empty message is cut.
    const std::size_t length = std::min(start.size(), log_buffer_size - 1);
    std::memcpy(buffer, start.data(), length);
    const int written = std::vsnprintf(buffer + length, log_buffer_size - length, format ? format : "", args);
    const bool cut = length < start.size() ||
                     (written >= 0 && length + static_cast<std::size_t>(written) >= log_buffer_size);
    std::string text(buffer); // up to the first zero byte
    if (cut) trim_partial_character(text);
    return split_log_text(text, cut);
}

LogText split_log_text(const std::string& text, bool cut)
{
    LogText result;
    std::size_t from = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string::npos; feed = text.find('\n', from)) {
        result.lines.push_back(text.substr(from, feed - from));
        from = feed + 1;
    }
    result.rest = text.substr(from);
    // In a cut text the rest's continuation is lost, so it is delivered now instead of waiting as
    // pending text.
    if (cut && !result.rest.empty()) {
        result.lines.push_back(std::move(result.rest));
        result.rest.clear();
    }
    return result;
}

} // namespace quillon
