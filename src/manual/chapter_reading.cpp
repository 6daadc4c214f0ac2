// The line rules of the chapter files. A page has 23 lines; its first
// non-empty line at or after line 24 of the previous page is the next page
// head. The first page head decides whether the chapter is indented.
#include "manual/chapter_reading.h"

#include <algorithm>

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
    for (unsigned char byte : bytes) {
        if (endMarkSeen_)
            return;
        if (byte == EndOfFileMark) {
            endMarkSeen_ = true;
            finish();
            return;
        }
        if (pendingReturn_) {
            pendingReturn_ = false;
            if (byte == LineFeed) {
                endLine();
                continue;
            }
            append(CarriageReturn); // a CR inside a line is a character like any other
        }
        if (byte == CarriageReturn) {
            pendingReturn_ = true;
            lineOpen_ = true;
        } else if (byte == LineFeed) {
            endLine();
        } else {
            append(byte);
            lineOpen_ = true;
        }
    }
}

void ChapterFiller::finish() {
    // A CR at the very end is taken as a line end cut short.
    pendingReturn_ = false;
    if (lineOpen_)
        endLine();
}

void ChapterFiller::endLine() {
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
            slot.assign(reinterpret_cast<const char*>(line_.data()), static_cast<std::size_t>(kept_));
            slot.resize(ChapterLineWidth, ' ');
        }
        emptyRun_ = 0;
    }
    kept_ = 0;
    length_ = 0;
    lineOpen_ = false;
}

} // namespace qx
