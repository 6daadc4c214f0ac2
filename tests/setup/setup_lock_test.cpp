// The setup file among the suite's other programs: each operation under
// its lock, an empty file deleted only when it is still empty and still
// the file of that name, and the note on row 25 while a lock is awaited.
#include "setup_file_cases.h"
#include "console/console.h"
#include "setup/setup_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace qx::testing {
namespace {

using namespace std::chrono_literals;
using LockKind = FakeFiles::LockKind;

constexpr std::string_view WaitNote = "QXSETUP3.CTL in use, waiting...";

// One of the three operations; what a read read is left in `read` (the
// scheme digit). Run under ProgramHarness::run, which sees how it ended.
struct Operation {
    const char* name;
    std::function<void(ProgramHarness&, std::string& read)> run;
};

const Operation Reads[] = {
    {"start-up read",
     [](ProgramHarness& h, std::string& read) { read = std::string(1, readSchemeDigit(h.app)); }},
    {"strict read",
     [](ProgramHarness& h, std::string& read) {
         readSetupRecord(h.app);
         read = std::string(1, static_cast<char>(h.app.setupRecord.bytes[setup_field::SchemeDigit]));
     }},
};

const Operation Write{"write", [](ProgramHarness& h, std::string&) {
                          h.app.setupRecord = SetupRecord{};
                          writeSetupRecord(h.app);
                      }};

RunEnd runOperation(ProgramHarness& h, const Operation& operation, std::string& read) {
    return h.run([&] { operation.run(h, read); });
}

// The record of another program of the suite, with its own scheme digit.
std::string theirRecord(char schemeDigit) { return makeSetupRecord(schemeDigit) + Tail; }

TEST(SetupLocks, EachOperationLooksAtTheFileUnderItsLock) {
    const std::pair<const Operation*, LockKind> cases[] = {
        {&Reads[0], LockKind::Reading}, {&Reads[1], LockKind::Reading}, {&Write, LockKind::Writing}};
    for (auto [operation, kind] : cases) {
        ProgramHarness h;
        h.fake.files.writeFile(Name, theirRecord('4'));
        // The record that the lock waited for is the one read.
        h.fake.files.onLock = [&](std::string_view) { h.fake.files.writeFile(Name, theirRecord('6')); };
        std::string read;
        runOperation(h, *operation, read);
        EXPECT_EQ(h.fake.files.locksTaken, std::vector<LockKind>{kind}) << operation->name;
        if (kind == LockKind::Reading) {
            EXPECT_EQ(read, "6") << operation->name;
            EXPECT_EQ(h.fake.files.readFile(Name), theirRecord('6')) << operation->name;
        }
        EXPECT_EQ(h.fake.speaker.beeps, 0) << operation->name;
    }
}

// Another program has cut the file short and writes its record under its
// lock: what was empty at the open is full once the lock is had.
TEST(SetupLocks, AFileEmptiedByAWriterIsReadOnceTheWriterIsDone) {
    for (const Operation& operation : Reads) {
        ProgramHarness h;
        h.fake.files.writeFile(Name, "");
        h.fake.files.onLock = [&](std::string_view) { h.fake.files.writeFile(Name, theirRecord('6')); };
        std::string read;
        runOperation(h, operation, read);
        EXPECT_EQ(read, "6") << operation.name;
        EXPECT_EQ(h.fake.files.readFile(Name), theirRecord('6')) << operation.name;
        EXPECT_EQ(h.fake.files.locksTaken, std::vector<LockKind>{LockKind::Reading}) << operation.name;
        EXPECT_EQ(h.fake.keyboard.waits(), 0) << operation.name;
    }
}

TEST(SetupLocks, AnEmptyFileIsDeletedUnderAWriteLock) {
    for (const Operation& operation : Reads) {
        ProgramHarness h;
        h.fake.files.writeFile(Name, "");
        h.fake.keyboard.pressEsc(); // the strict read's prompt
        std::string read;
        runOperation(h, operation, read);
        EXPECT_FALSE(h.fake.files.exists(Name)) << operation.name;
        const std::vector<LockKind> locks{LockKind::Reading, LockKind::Writing};
        EXPECT_EQ(h.fake.files.locksTaken, locks) << operation.name;
    }
}

// Between the read lock that found the file empty and the write lock under
// which it would be deleted, another program makes it good again: by
// writing into it, or by putting a new file in its place.
TEST(SetupLocks, AnEmptyFileThatIsGoodAgainUnderTheWriteLockIsKeptAndRead) {
    const std::string rename = "QXSETUP3.NEW";
    struct Case {
        const char* name;
        std::function<void(ProgramHarness&)> meanwhile;
    };
    const Case cases[] = {
        {"written into", [](ProgramHarness& h) { h.fake.files.writeFile(Name, theirRecord('6')); }},
        {"another put in its place",
         [&](ProgramHarness& h) {
             h.fake.files.writeFile(rename, theirRecord('6'));
             std::filesystem::rename(h.fake.files.path(rename), h.fake.files.path(Name));
         }},
    };
    for (const Case& c : cases) {
        for (const Operation& operation : Reads) {
            ProgramHarness h;
            h.fake.files.writeFile(Name, "");
            int locks = 0;
            h.fake.files.onLock = [&](std::string_view) {
                if (++locks == 2)
                    c.meanwhile(h);
            };
            std::string read;
            runOperation(h, operation, read);
            EXPECT_EQ(read, "6") << c.name << ", " << operation.name;
            EXPECT_EQ(h.fake.files.readFile(Name), theirRecord('6')) << c.name << ", " << operation.name;
            EXPECT_EQ(h.fake.speaker.beeps, 0) << c.name << ", " << operation.name;
        }
    }
}

// The same under the write's own lock: the new file gets the stamp.
TEST(SetupLocks, TheWriteLeavesAFilePutInPlaceOfAnEmptyOneAndWritesIt) {
    ProgramHarness h;
    h.fake.files.writeFile(Name, "");
    h.fake.files.onLock = [&](std::string_view) {
        if (h.fake.files.locksTaken.empty()) {
            h.fake.files.writeFile("QXSETUP3.NEW", theirRecord('6'));
            std::filesystem::rename(h.fake.files.path("QXSETUP3.NEW"), h.fake.files.path(Name));
        }
    };
    std::string read;
    runOperation(h, Write, read);
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    const std::optional<std::string> written = h.fake.files.readFile(Name);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->substr(0, 4), "QXS3");
    EXPECT_EQ((*written)[setup_field::SchemeDigit], '6');
    EXPECT_EQ(written->substr(SetupRecordLength), Tail);
    EXPECT_EQ(h.fake.files.opens(Name), 2);
}

// The write lock for the deletion is held by another beyond the wait: the
// file is left to it; the start-up read says nothing, the strict read tells
// a drive that is not ready.
TEST(SetupLocks, AnEmptyFileThatAnotherProgramKeepsLockedIsLeftToIt) {
    for (const Operation& operation : Reads) {
        ProgramHarness h;
        h.fake.files.writeFile(Name, "");
        h.fake.files.onLock = [&](std::string_view) {
            if (h.fake.files.locksTaken.size() == 1)
                h.fake.files.holdNextLock(3, FakeFiles::LockEnd::TimesOut);
        };
        Seen seen;
        watchFirstPrompt(h, seen);
        h.fake.keyboard.pressEsc();
        std::string read;
        runOperation(h, operation, read);
        EXPECT_EQ(h.fake.files.readFile(Name), "") << operation.name;
        // One wait, not another round: the read's open and the deletion's.
        EXPECT_EQ(h.fake.files.opens(Name), 2) << operation.name;
        if (&operation == &Reads[0]) {
            EXPECT_EQ(read, "0");
            EXPECT_EQ(h.fake.speaker.beeps, 0);
            EXPECT_TRUE(h.app.messageRowClear);
        } else {
            expectPrompt(seen, NotReadyAlert, Prompt::Continue, operation.name);
        }
    }
}

// ---- the wait as the user sees it ------------------------------------------

struct Snapshot {
    std::chrono::milliseconds waited;
    std::string row25;
    bool noteInNormalColours;
};

TEST(LockWait, AfterHalfASecondRow25SaysThatTheProgramWaitsAndTheNoteGoesWithTheWait) {
    const Operation* operations[] = {&Reads[0], &Reads[1], &Write};
    for (const Operation* operation : operations) {
        ProgramHarness h;
        h.app.colours.normalForeground = 14;
        h.app.colours.normalBackground = 1;
        h.fake.files.writeFile(Name, theirRecord('6'));
        // What the screen was doing: the cursor and colours come back.
        h.fake.screen.setColours(0, 7);
        h.fake.screen.moveCursor(10, 20);
        std::vector<Snapshot> seen;
        h.fake.files.holdNextLock(20);
        h.fake.files.onLockWait = [&](std::chrono::milliseconds waited) {
            const bool normal = pieceIs(h.fake.screen, 25, 1, WaitNote, 14, 1);
            seen.push_back({waited, rowOf(h.fake.screen, 25), normal});
        };
        std::string read;
        runOperation(h, *operation, read);
        ASSERT_EQ(seen.size(), 20u) << operation->name;
        for (const Snapshot& at : seen) {
            const bool due = at.waited >= 500ms;
            EXPECT_EQ(at.row25, due ? WaitNote : "") << operation->name << " at " << at.waited.count();
            if (due) {
                EXPECT_TRUE(at.noteInNormalColours) << operation->name << " at " << at.waited.count();
            }
        }
        EXPECT_TRUE(pieceIs(h.fake.screen, 25, 1, std::string(AlertWidth, ' '), 14, 1)) << operation->name;
        EXPECT_TRUE(rowsBlank(h.fake.screen, 25, 25)) << operation->name;
        EXPECT_TRUE(cursorAt(h.fake.screen, 10, 20, h.fake.screen.cursorVisible())) << operation->name;
        EXPECT_EQ(h.fake.screen.foreground(), 0) << operation->name;
        EXPECT_EQ(h.fake.screen.background(), 7) << operation->name;
        EXPECT_EQ(h.fake.speaker.beeps, 0) << operation->name;
        EXPECT_TRUE(h.app.messageRowClear) << operation->name;
    }
}

TEST(LockWait, AShortWaitShowsNothing) {
    ProgramHarness h;
    h.fake.files.writeFile(Name, theirRecord('6'));
    h.fake.files.holdNextLock(9); // 450 ms
    const std::uint64_t changes = h.fake.screen.changeCount();
    std::vector<std::uint64_t> seen;
    h.fake.files.onLockWait = [&](std::chrono::milliseconds) { seen.push_back(h.fake.screen.changeCount()); };
    EXPECT_EQ(readSchemeDigit(h.app), '6');
    EXPECT_EQ(seen, std::vector<std::uint64_t>(9, changes));
    EXPECT_EQ(h.fake.screen.changeCount(), changes);
}

// Given up after the wait: the note is gone before the alert takes the row.
TEST(LockWait, AWaitThatEndsInTheDriveNotReadyLeavesOnlyTheAlert) {
    ProgramHarness h;
    h.fake.files.writeFile(Name, theirRecord('6'));
    h.fake.files.holdNextLock(60, FakeFiles::LockEnd::TimesOut);
    Seen seen;
    watchFirstPrompt(h, seen);
    h.fake.keyboard.pressEsc();
    EXPECT_EQ(h.run([&] { readSetupRecord(h.app); }), RunEnd::ExitToDos);
    expectPrompt(seen, NotReadyAlert, Prompt::Continue, "held beyond the wait");
}

TEST(LockWait, APendingAlertKeepsTheMessageRow) {
    ProgramHarness h;
    h.fake.files.writeFile(Name, theirRecord('6'));
    showAlert(h.app, "Warning: Unexpected date value");
    std::vector<std::string> rows;
    h.fake.files.holdNextLock(20);
    h.fake.files.onLockWait = [&](std::chrono::milliseconds) { rows.push_back(rowOf(h.fake.screen, 25)); };
    h.run([&] { readSetupRecord(h.app); });
    EXPECT_EQ(rows, std::vector<std::string>(20, "Warning: Unexpected date value"));
    EXPECT_TRUE(rowIs(h.fake.screen, 25, "Warning: Unexpected date value"));
    EXPECT_FALSE(h.app.messageRowClear);
}

// Keys are looked at all through the wait: that is where the real keyboard
// repaints a resize. What they were typed for has gone by; the end request
// (Esc while the window is too small) ends the program from there.
TEST(LockWait, TheKeyboardIsAskedAtEverySlice) {
    {
        ProgramHarness h;
        h.fake.files.writeFile(Name, theirRecord('6'));
        h.fake.files.holdNextLock(20);
        h.fake.keyboard.typeAhead("x", 15).typeAhead("\r", 3);
        std::string read;
        runOperation(h, Reads[1], read);
        EXPECT_TRUE(h.fake.keyboard.empty());
        EXPECT_EQ(h.app.setupRecord.bytes[setup_field::SchemeDigit], '6');
    }
    for (const Operation* operation : {&Reads[0], &Reads[1]}) {
        ProgramHarness h;
        h.fake.files.writeFile(Name, theirRecord('6'));
        h.fake.files.holdNextLock(20);
        h.fake.keyboard.typeAhead(EndProgramRequest, 12);
        std::string read;
        EXPECT_EQ(runOperation(h, *operation, read), RunEnd::ExitToDos) << operation->name;
        EXPECT_EQ(h.fake.files.readFile(Name), theirRecord('6')) << operation->name;
    }
}

} // namespace
} // namespace qx::testing
