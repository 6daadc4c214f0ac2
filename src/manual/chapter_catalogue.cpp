// The cuts of a catalogue row. Every consumer takes its piece by column;
// nothing in a row is interpreted but the appendix test.
#include "manual/manual.h"

namespace qx {

static_assert([] {
    for (ChapterEntry entry : Catalogue)
        if (entry.size() != ChapterEntryWidth)
            return false;
    return true;
}());

std::string_view fileName(int row) { return Catalogue.at(row).substr(0, 12); }
std::string_view headingText(int row) { return Catalogue.at(row).substr(13, 46); }
std::string_view labelField(int row) { return Catalogue.at(row).substr(12, 3); }
bool isAppendix(int row) { return Catalogue.at(row)[14] > '9'; }

} // namespace qx
