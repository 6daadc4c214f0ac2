/*
 * Checks the catalogue of manual chapters and the functions that give a row's file name, label and
 * heading. One test compares seven sample rows character by character. The other goes through the
 * whole table for the rules each row must keep: its width, its file name and its place before or
 * among the appendices.
 */
#include "manual/manual.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

TEST(Catalogue, CutsTakeTheirColumns) {
    struct Case {
        int row;
        std::string_view file;
        std::string_view label;
        std::string_view heading;
        bool appendix;
    };
    const Case cases[] = {
        {1, "QX3INST0.HLP", "  1", " 1.   PURPOSE AND REQUIREMENTS OF THIS PROGRAM", false},
        {7, "QXUSERM3.HLP", "  7", " 7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT ", false},
        {10, "QXSELEC3.HLP", " 10", "10.   PORTFOLIO LIST: SELECTING FOR REPORTS   ", false},
        {20, "QXUNGAL3.HLP", " 20", "20.   REPORTS: GAINS/LOSSES BETWEEN TWO DATES ", false},
        {21, "QXPRINT3.HLP", " 21", "21.   REPORTS: PRINTING - GENERAL INFORMATION ", false},
        {22, "QX3XGLOC.HLP", "  A", " A.   GLOSSARY OF COMPUTER TERMINOLOGY        ", true},
        {25, "QX3XREGF.HLP", "  D", " D.   REGISTRATION FORM                       ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(fileName(c.row), c.file);
        EXPECT_EQ(labelField(c.row), c.label);
        EXPECT_EQ(headingText(c.row), c.heading);
        // Headings keep their trailing blanks, so a short one is as wide as a long one.
        EXPECT_EQ(headingText(c.row).size(), 46u);
        EXPECT_EQ(isAppendix(c.row), c.appendix);
    }
}

TEST(Catalogue, NumberedChaptersThenAppendicesWithPlainFileNames) {
    for (int row = 0; row < CatalogueRows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Catalogue[static_cast<std::size_t>(row)].size(), 59u);
        EXPECT_EQ(isAppendix(row), row >= 22);
        EXPECT_EQ(fileName(row).find(' '), std::string_view::npos);
        if (row > 0) {
            // Eight characters and .HLP make 12; row 0 is held only to having no blank.
            EXPECT_EQ(fileName(row).substr(8), ".HLP");
        }
    }
}

} // namespace
} // namespace qx::testing
