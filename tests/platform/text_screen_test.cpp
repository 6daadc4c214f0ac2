#include "platform/text_screen.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

constexpr std::uint32_t row(int r) { return 1u << (r - 1); }

// The presenter replays window scrolls and then looks only at the rows the
// model marks: a mark must travel with its row, or a row written before a
// scroll would never reach the terminal.
TEST(TextScreen, WrittenRowsAreMarkedWhereTheyStandAfterTheScrolls) {
    struct Case {
        const char* name;
        ScrollDirection direction;
        int writtenRow;
        std::uint32_t marked;
    };
    const Case cases[] = {
        {"inside, up", ScrollDirection::Up, 10, row(9) | row(22)},
        {"inside, down", ScrollDirection::Down, 10, row(11) | row(3)},
        {"scrolled out at the top", ScrollDirection::Up, 3, row(22)},
        {"scrolled out at the bottom", ScrollDirection::Down, 22, row(3)},
        {"outside the window", ScrollDirection::Up, 24, row(24) | row(22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScreen screen;
        screen.forgetChanges();
        screen.moveCursor(c.writtenRow, 1);
        screen.write("x");
        screen.scrollWindow(c.direction, 3, 22, makeAttribute(7, 0));
        EXPECT_EQ(screen.changedRows(), c.marked);
        ASSERT_EQ(screen.scrollEvents().size(), 1u);
        screen.forgetChanges();
        EXPECT_EQ(screen.changedRows(), 0u);
        EXPECT_TRUE(screen.scrollEvents().empty());
    }
}

TEST(TextScreen, AClearOrALongBacklogOfScrollsMarksEveryRow) {
    TextScreen screen;
    screen.forgetChanges();
    screen.clear();
    EXPECT_EQ(screen.changedRows(), TextScreen::AllRows);

    screen.forgetChanges();
    for (int i = 0; i < 70; ++i)
        screen.scrollWindow(ScrollDirection::Up, 3, 22, makeAttribute(7, 0));
    EXPECT_EQ(screen.changedRows(), TextScreen::AllRows);
    EXPECT_LT(screen.scrollEvents().size(), 64u);
}

} // namespace
} // namespace qx
