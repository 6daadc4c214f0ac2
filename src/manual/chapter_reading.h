// Turning the bytes of a chapter file into the stored lines of ChapterText.
// Kept apart from the file handling so that it can be fed in chunks of any
// size, by the loader and by the fuzz target alike.
#pragma once

#include "manual/manual.h"

#include <array>
#include <cstddef>
#include <span>

namespace qx {

// Lines end with LF; a CR right before the LF (or before the end of the file)
// belongs to the line end. Code 26 ends the file, as on DOS. Page-head lines
// are dropped, runs of empty lines become one BlankLine, every stored line is
// cut or padded to 79 characters, and lines beyond slot 299 are dropped.
class ChapterFiller {
  public:
    // Starts a new fill: no lines, text column 1.
    explicit ChapterFiller(ChapterText& text);

    // Takes the next bytes of the file. Bytes after an end-of-file character are ignored.
    void feed(std::span<const unsigned char> bytes);
    // The end of the file: a last line without a line end still counts.
    void finish();
    bool endMarkSeen() const { return endMarkSeen_; }
    // Every slot is filled: nothing later in the file can change what is stored.
    bool full() const { return text_.lineCount >= ChapterLineCapacity; }

  private:
    void append(const unsigned char* bytes, std::size_t count);
    void endLine();

    ChapterText& text_;
    std::array<unsigned char, ChapterLineWidth> line_{};
    std::size_t kept_ = 0;      // bytes of the line kept, at most 79
    std::size_t length_ = 0;    // bytes of the line so far
    unsigned char lastByte_ = 0; // the line's last byte, kept or not
    bool endMarkSeen_ = false;
    int emptyRun_ = 0;        // empty lines in a row (only whether it is 1 matters)
    int pageLines_ = 99;      // lines read since the last page head; 99 takes the first as one
};

} // namespace qx
