// The line rules of the chapter files. A page has 23 lines; its first
// non-empty line at or after line 24 of the previous page is the next page
// head. The first page head decides whether the chapter is indented.
#include "manual/chapter_reading.h"

#include <algorithm>
#include <cstring>

namespace qx {

namespace {
constexpr unsigned char LineFeed = '\n';
constexpr unsigned char CarriageReturn = '\r';
constexpr unsigned char EndOfFileMark = 26;
constexpr int PageHeadAfter = 24;       // page-line count at which a non-empty line is a page head
constexpr std::size_t IndentedHeadMax = 72;
constexpr int CounterCeiling = 1000;    // counters only compare with small numbers
} // namespace

ChapterFiller::ChapterFiller(ChapterText& text) : text_(text) {
    text_.lineCount = 0;
    text_.textColumn = 1;
}

void ChapterFiller::feed(std::span<const unsigned char> bytes) {
    if (endMarkSeen_ || bytes.empty())
        return;
    const unsigned char* next = bytes.data();
    const unsigned char* end = next + bytes.size();
    // Whatever follows an end-of-file character is not part of the file.
    if (const void* mark = std::memchr(next, EndOfFileMark, bytes.size())) {
        end = static_cast<const unsigned char*>(mark);
        endMarkSeen_ = true;
    }
    while (next < end) {
        const void* found = std::memchr(next, LineFeed, static_cast<std::size_t>(end - next));
        const unsigned char* lineEnd = found ? static_cast<const unsigned char*>(found) : end;
        append(next, static_cast<std::size_t>(lineEnd - next));
        if (!found)
            break;
        endLine();
        next = lineEnd + 1;
    }
    if (endMarkSeen_)
        finish();
}

void ChapterFiller::append(const unsigned char* bytes, std::size_t count) {
    if (count == 0)
        return;
    std::size_t room = ChapterLineWidth - kept_;
    std::size_t taken = std::min(room, count);
    std::memcpy(line_.data() + kept_, bytes, taken);
    kept_ += taken;
    length_ += count;
    lastByte_ = bytes[count - 1];
}

void ChapterFiller::finish() {
    if (length_ > 0)
        endLine();
}

void ChapterFiller::endLine() {
    // A CR right before the line end (or the end of the file) belongs to the
    // line end; any other CR is a character of the line.
    if (length_ > 0 && lastByte_ == CarriageReturn) {
        if (kept_ == length_)
            --kept_;
        --length_;
    }
    pageLines_ = std::min(pageLines_ + 1, CounterCeiling);
    if (length_ == 0) {
        emptyRun_ = std::min(emptyRun_ + 1, CounterCeiling);
        if (emptyRun_ == 1 && text_.lineCount > 0 && text_.lineCount < ChapterLineCapacity)
            text_.lines[static_cast<std::size_t>(++text_.lineCount)] = BlankLine;
    } else if (pageLines_ >= PageHeadAfter) {
        // A page head is dropped; it does not end a run of empty lines.
        if (text_.lineCount == 0 && length_ <= IndentedHeadMax)
            text_.textColumn = 5;
        pageLines_ = 1;
    } else {
        if (text_.lineCount < ChapterLineCapacity) {
            std::string& slot = text_.lines[static_cast<std::size_t>(++text_.lineCount)];
            slot.assign(reinterpret_cast<const char*>(line_.data()), kept_);
            slot.resize(ChapterLineWidth, ' ');
        }
        emptyRun_ = 0;
    }
    kept_ = 0;
    length_ = 0;
    lastByte_ = 0;
}

} // namespace qx
