// What the user manual offers the other folders: the chapter catalogue, the
// selection screen, the loader and the viewer. The printing actions (P, A, T)
// use the loader and the selection screen's row drawing and selector moves
// from here; the selection screen calls those actions through printing/printer.h.
#pragma once

#include "state/app_context.h"

#include <array>
#include <string_view>

namespace qx {

// One catalogue row: 59 characters, cut by column, never parsed when stored.
//   1-12 file name, 13 space, 14-15 label (right-aligned), 16 ".", 17-19 spaces, 20-59 title.
inline constexpr int ChapterEntryWidth = 59;
using ChapterEntry = std::string_view;

// Row 0 is a placeholder that is never listed, loaded or printed.
inline constexpr int CatalogueRows = 26;
using ChapterCatalogue = std::array<ChapterEntry, CatalogueRows>;

inline constexpr ChapterCatalogue Catalogue = {
    "00000000.000  0.   DUMMY CHAPTER - NOT USED AT PRESENT     ",
    "QX3INST0.HLP  1.   PURPOSE AND REQUIREMENTS OF THIS PROGRAM",
    "QX3INST1.HLP  2.   INSTALLATION AND USE ON HARD DISK SYSTEM",
    "QX3INST2.HLP  3.   INSTALLATION AND USE ON FLOPPY DISKETTES",
    "QX3TUTR1.HLP  4.   TUTORIAL GUIDE PART 1: SYSTEM OVERVIEW  ",
    "QX3TUTR2.HLP  5.   TUTORIAL GUIDE PART 2: FILE MAINTENANCE ",
    "QX3TUTR3.HLP  6.   TUTORIAL GUIDE PART 3: PORTFOLIO REPORTS",
    "QXUSERM3.HLP  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT ",
    "QXMMENU3.HLP  8.   MASTER MENU SCREEN AND UTILITY FUNCTIONS",
    "QXDDELP3.HLP  9.   PORTFOLIO LIST: ADDING AND DELETING     ",
    "QXSELEC3.HLP 10.   PORTFOLIO LIST: SELECTING FOR REPORTS   ",
    "QXDDELS3.HLP 11.   SECURITIES REGISTER: ADDING AND DELETING",
    "QXSTYPE3.HLP 12.   SECURITY TYPES - EXPLANATION AND USEAGE ",
    "QXQUOTE3.HLP 13.   CURRENT PRICE QUOTES - ENTRY AND IMPORT ",
    "QXSAVEQ3.HLP 14.   CURRENT QUOTES: SAVING(UPDATING) ON DISK",
    "QXUPDAT3.HLP 15.   CURRENT QUOTES-IMPORTING FROM ASCII DATA",
    "QXTRANS3.HLP 16.   TRANSACTION REGISTER: BUYING AND SELLING",
    "QXDISTR3.HLP 17.   STOCK SPLITS AND FUND DISTRIBUTIONS     ",
    "QXSALES3.HLP 18.   SECURITY SALES: TAX-RELATED INFORMATION ",
    "QXMVALU3.HLP 19.   REPORTS: MARKET VALUE AND TOTAL RETURN  ",
    "QXUNGAL3.HLP 20.   REPORTS: GAINS/LOSSES BETWEEN TWO DATES ",
    "QXPRINT3.HLP 21.   REPORTS: PRINTING - GENERAL INFORMATION ",
    "QX3XGLOC.HLP  A.   GLOSSARY OF COMPUTER TERMINOLOGY        ",
    "QX3XGLOF.HLP  B.   GLOSSARY OF FINANCIAL TERMINOLOGY       ",
    "QX3XPROD.HLP  C.   PRODUCT INFORMATION - RELATED PRODUCTS  ",
    "QX3XREGF.HLP  D.   REGISTRATION FORM                       ",
};

// The cuts of a catalogue row (row 0 to 25).
std::string_view fileName(int row);    // columns 1-12
std::string_view headingText(int row); // columns 14-59: label, ".", three spaces, title
std::string_view labelField(int row);  // columns 13-15: "  1", " 10", "  A"
bool isAppendix(int row);              // column 15 above "9"

// Loads the file named in app.chapterFileName into app.chapterText. Not
// loaded: escPressed is true and the user has been told why. loadedChapter is
// left to the caller.
enum class LoadResult { Loaded, NotLoaded };
LoadResult loadChapter(AppContext& app);
// The same for the selected chapter: its file name goes into app.chapterFileName first.
LoadResult loadSelectedChapter(AppContext& app);

// The chapter selection screen; returns when the user leaves it with Esc or X.
void showChapterSelection(AppContext& app);

// Shows the chapter held in app.chapterText under the heading of
// selectedChapter; returns when the user presses Esc.
void showChapterViewer(AppContext& app);

// What an action of the selection screen asks the screen to redraw.
enum class ActionOutcome { RedrawScreen, RedrawHelp };

// Pieces of the selection screen that the printing actions use.
void drawChapterRow(AppContext& app, int catalogueRow, int screenRow);
void highlightSelection(AppContext& app);
void unhighlightSelection(AppContext& app);
void selectorDown(AppContext& app);

} // namespace qx
