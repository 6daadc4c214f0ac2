#include "setup_file_cases.h"
#include "setup/setup_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace qx::testing {
namespace {

struct WriteCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::pair<FileOperation, ErrorCode>> failure;
    std::string_view alert;
    Prompt prompt;
};

// The code alone does not pick the alert: PermissionDenied gives WrongDiskAlert at the open, but
// ProtectedAlert at the write or the close. A missing and an empty file are refused in the same
// way, since the write does not create the file.
const WriteCase WriteCases[] = {
    {"missing", std::nullopt, std::nullopt, WrongDiskAlert, Prompt::Diskette},
    {"empty", std::string(), std::nullopt, WrongDiskAlert, Prompt::Diskette},
    {"open disk full", validRecord(), {{FileOperation::Open, ErrorCode::DiskFull}}, WrongDiskAlert,
     Prompt::Diskette},
    {"open too many files", validRecord(), {{FileOperation::Open, ErrorCode::TooManyFiles}},
     WrongDiskAlert, Prompt::Diskette},
    {"open permission denied", validRecord(),
     {{FileOperation::Open, ErrorCode::PermissionDenied}}, WrongDiskAlert, Prompt::Diskette},
    {"open not ready", validRecord(), {{FileOperation::Open, ErrorCode::DiskNotReady}},
     NotReadyAlert, Prompt::Continue},
    {"write not ready", validRecord(), {{FileOperation::Write, ErrorCode::DiskNotReady}},
     NotReadyAlert, Prompt::Continue},
    {"write protected", validRecord(), {{FileOperation::Write, ErrorCode::PermissionDenied}},
     ProtectedAlert, Prompt::Continue},
    {"write disk full", validRecord().substr(0, 100),
     {{FileOperation::Write, ErrorCode::DiskFull}}, WrongDiskAlert, Prompt::Diskette},
    {"sync not ready", validRecord(), {{FileOperation::Sync, ErrorCode::DiskNotReady}},
     NotReadyAlert, Prompt::Continue},
    {"close protected", validRecord(), {{FileOperation::Close, ErrorCode::PermissionDenied}},
     ProtectedAlert, Prompt::Continue},
    // Another program keeps the file locked beyond the wait.
    {"lock held by another", validRecord(), {{FileOperation::Lock, ErrorCode::DiskNotReady}},
     NotReadyAlert, Prompt::Continue},
};

// A valid record stamped with serial 106356, which is 22 December 2026: year offset 106 from 1920,
// day 356.
SetupRecord stampedRecord() {
    SetupRecord record;
    std::string bytes = validRecord();
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    stampSetupRecord(record, 106356);
    return record;
}

std::string textOf(const SetupRecord& record) {
    return std::string(record.bytes.begin(), record.bytes.end());
}

// The record the write makes of a file: its first 232 bytes (blanks where
// it is shorter) with the stamp of stampedRecord().
std::string stampedFrom(std::string file) {
    // The resize works both ways: a longer file is cut to 232 bytes, and one of 40 bytes gets 192
    // blanks.
    file.resize(SetupRecordLength, ' ');
    SetupRecord record;
    std::copy(file.begin(), file.end(), record.bytes.begin());
    // Only the serial (offsets 10 to 13), the letter (14) and the digit (16) come over; the rest
    // stays as the file has it.
    copyStamp(stampedRecord(), record);
    return textOf(record);
}

// The stamped record to write, the file as the case has it, and its failure.
void arrange(ProgramHarness& h, const WriteCase& c) {
    h.app.setupRecord = stampedRecord();
    if (c.file)
        h.fake.files.writeFile(Name, *c.file);
    if (c.failure)
        h.fake.files.failNext(c.failure->first, c.failure->second);
}

TEST(WriteSetupRecord, EachRefusalGivesItsAlertAndPromptAndEscReturnsToDos) {
    for (const WriteCase& c : WriteCases) {
        ProgramHarness h;
        arrange(h, c);
        Seen seen;
        watchFirstPrompt(h, seen);
        h.fake.keyboard.pressEsc();
        EXPECT_EQ(h.run([&] { writeSetupRecord(h.app); }), RunEnd::ExitToDos) << c.name;
        expectPrompt(seen, c.alert, c.prompt, c.name);
        if (!c.file || c.file->empty()) {
            EXPECT_FALSE(h.fake.files.exists(Name)) << c.name; // never made again
        }
    }
}

TEST(WriteSetupRecord, EnterAtThePromptWritesTheSameRecordAgain) {
    for (const WriteCase& c : WriteCases) {
        ProgramHarness h;
        arrange(h, c);
        Seen seen;
        // A missing or empty file is put back while the prompt waits.
        watchFirstPrompt(h, seen, [&] {
            // In the other cases the retry finds what the refused attempt left, so the final
            // comparison also shows that the failed write did no lasting damage.
            if (!c.file || c.file->empty())
                h.fake.files.writeFile(Name, validRecord() + Tail);
        });
        h.fake.keyboard.pressEnter();
        h.run([&] { writeSetupRecord(h.app); });
        EXPECT_TRUE(h.fake.keyboard.empty()) << c.name;
        EXPECT_EQ(h.fake.files.opens(Name), 2) << c.name;
        const bool putBack = !c.file || c.file->empty();
        // A file put back has a tail that must survive behind the record. The 100-byte case
        // becomes a full record: its 100 bytes with the stamp set in them, then 132 blanks.
        std::string expected = putBack ? stampedFrom(validRecord()) + Tail : stampedFrom(*c.file);
        EXPECT_EQ(h.fake.files.readFile(Name), expected) << c.name;
        EXPECT_EQ(textOf(h.app.setupRecord), expected.substr(0, SetupRecordLength)) << c.name;
    }
}

TEST(WriteSetupRecord, WritesTheRecordAndLeavesTheBytesBeyondIt) {
    struct Case {
        const char* name;
        std::string file;
        std::string after;
    };
    // The short file grows to 232 bytes, with blanks from offset 40 on: the base is the file, and
    // the record in memory supplies just the stamp.
    const Case cases[] = {
        {"longer file", validRecord() + Tail, textOf(stampedRecord()) + Tail},
        {"exact record", validRecord(), textOf(stampedRecord())},
        {"short file", validRecord().substr(0, 40), stampedFrom(validRecord().substr(0, 40))},
    };
    for (const Case& c : cases) {
        ProgramHarness h;
        h.app.setupRecord = stampedRecord();
        h.fake.files.writeFile(Name, c.file);
        h.run([&] { writeSetupRecord(h.app); });
        EXPECT_EQ(h.fake.keyboard.waits(), 0) << c.name;
        EXPECT_EQ(h.fake.files.readFile(Name), c.after) << c.name;
    }
}

TEST(WriteSetupRecord, OtherFailuresReachTheRunTimeErrorReport) {
    // The size query escapes even with DiskNotReady, a code that prompts at the open, the lock,
    // the write and the sync.
    const std::pair<FileOperation, ErrorCode> cases[] = {
        {FileOperation::Open, ErrorCode::DeviceIoError},
        {FileOperation::Size, ErrorCode::DiskNotReady},
        {FileOperation::Write, ErrorCode::DeviceIoError},
        {FileOperation::Sync, ErrorCode::DeviceIoError},
        {FileOperation::Close, ErrorCode::DeviceIoError},
    };
    for (auto [operation, code] : cases) {
        ProgramHarness h;
        h.app.setupRecord = stampedRecord();
        h.fake.files.writeFile(Name, validRecord());
        h.fake.files.failNext(operation, code);
        std::optional<Failure> escaped = h.failureOf([&] { writeSetupRecord(h.app); });
        ASSERT_TRUE(escaped) << int(operation) << " " << codeNumber(code);
        EXPECT_EQ(escaped->code, code);
        EXPECT_EQ(h.fake.keyboard.waits(), 0);
    }
}

// Another program of the suite writes the file while the date screen waits.
TEST(WriteSetupRecord, WhatAnotherProgramWroteSinceTheReadIsKeptAndOnlyTheStampIsOurs) {
    ProgramHarness h;
    h.app.setupRecord = stampedRecord();
    h.fake.files.writeFile(Name, validRecord());
    std::string theirs = validRecord();
    theirs.replace(4, 6, "OTHERS");
    theirs[setup_field::SchemeDigit] = '7';
    theirs.replace(200, 5, "later");
    // Their stamp, which ours replaces.
    theirs.replace(setup_field::LastDateSerial, 4, "1234");
    // 'Q' lies between '@' and 'Z', so their record still passes the full test; a letter outside
    // that range would lead to DefectiveAlert instead.
    theirs[setup_field::StatusLetter] = 'Q';
    theirs[setup_field::StatusDigit] = '9';
    theirs += Tail;
    int locks = 0;
    h.fake.files.onLock = [&](std::string_view name) {
        EXPECT_EQ(name, Name);
        if (++locks == 1)
            h.fake.files.writeFile(Name, theirs);
    };
    h.run([&] { writeSetupRecord(h.app); });
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    const std::string expected = stampedFrom(theirs.substr(0, SetupRecordLength));
    EXPECT_EQ(h.fake.files.readFile(Name), expected + Tail);
    // Memory takes over their bytes too, so code that uses the record after the write sees their
    // values and not those of the earlier read.
    EXPECT_EQ(textOf(h.app.setupRecord), expected);
}

// The program that holds the lock has just made the file and is filling it:
// the file is empty when it is opened, and only the lock tells.
TEST(WriteSetupRecord, AFileFilledUnderAnotherProgramsLockIsWaitedForNotDeleted) {
    ProgramHarness h;
    h.app.setupRecord = stampedRecord();
    h.fake.files.writeFile(Name, "");
    // The file gets its bytes only as the lock is taken. If the write judged the size at the open,
    // it would take the file for an empty one and delete it.
    h.fake.files.onLock = [&](std::string_view) { h.fake.files.writeFile(Name, validRecord()); };
    h.run([&] { writeSetupRecord(h.app); });
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.files.readFile(Name), textOf(stampedRecord()));
}

TEST(WriteSetupRecord, AnEmptyFileThatAnotherProgramKeepsLockedIsLeftToIt) {
    ProgramHarness h;
    h.app.setupRecord = stampedRecord();
    h.fake.files.writeFile(Name, "");
    // Without the lock the file may not be judged, so it is neither deleted nor reported as a
    // wrong disk. In the table's empty case the lock is granted, and the file goes.
    h.fake.files.failNext(FileOperation::Lock, ErrorCode::DiskNotReady);
    Seen seen;
    watchFirstPrompt(h, seen);
    h.fake.keyboard.pressEsc();
    EXPECT_EQ(h.run([&] { writeSetupRecord(h.app); }), RunEnd::ExitToDos);
    expectPrompt(seen, NotReadyAlert, Prompt::Continue, "locked and empty");
    EXPECT_EQ(h.fake.files.readFile(Name), "");
}

TEST(WriteSetupRecord, KeysTypedWhileTheLockIsAwaitedDoNotReachTheMasterMenu) {
    ProgramHarness h;
    h.app.setupRecord = stampedRecord();
    h.fake.files.writeFile(Name, validRecord());
    h.fake.files.onLock = [&](std::string_view) { h.fake.keyboard.typeAhead("xyz\r"); };
    h.run([&] { writeSetupRecord(h.app); });
    // Together with the zero waits this shows that the keys were thrown away, not taken as the
    // answer to a prompt.
    EXPECT_TRUE(h.fake.keyboard.empty());
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.files.readFile(Name), textOf(stampedRecord()));
}

// The full test applies to what is in the file once the lock is held, not to what was there at the
// open. One row breaks the magic, the other the letter; in both the other program's bytes stay on
// disk.
TEST(WriteSetupRecord, ARecordThatIsDefectiveByNowTakesTheDefectivePath) {
    for (const std::string& theirs : {"QXS2" + validRecord().substr(4), withLetter('a')}) {
        ProgramHarness h;
        h.app.setupRecord = stampedRecord();
        h.fake.files.writeFile(Name, validRecord());
        h.fake.files.onLock = [&](std::string_view) { h.fake.files.writeFile(Name, theirs); };
        Seen seen;
        watchFirstPrompt(h, seen);
        h.fake.keyboard.pressEsc();
        EXPECT_EQ(h.run([&] { writeSetupRecord(h.app); }), RunEnd::ExitToDos);
        expectPrompt(seen, DefectiveAlert, Prompt::Diskette, "defective by now");
        EXPECT_EQ(h.fake.files.readFile(Name), theirs);
    }
}

TEST(WriteSetupRecord, AWriteCutShortPutsTheOldFileBack) {
    struct Case {
        const char* name;
        std::string file;
        ErrorCode code;
        std::string_view alert;
        Prompt prompt;
    };
    const Case cases[] = {
        // A file-size limit of 100 bytes on a short file.
        {"short file, size limit", validRecord().substr(0, 15), ErrorCode::DiskFull, WrongDiskAlert,
         Prompt::Diskette},
        {"longer file, not ready", validRecord() + Tail, ErrorCode::DiskNotReady, NotReadyAlert,
         Prompt::Continue},
    };
    for (const Case& c : cases) {
        ProgramHarness h;
        h.app.setupRecord = stampedRecord();
        h.fake.files.writeFile(Name, c.file);
        // A write cut at 100 bytes leaves the 15-byte file longer than before, so putting it back
        // has to shorten it too; the longer file needs only its old bytes.
        h.fake.files.tearNextWrite(100, c.code);
        Seen seen;
        std::optional<std::string> atPrompt;
        // Taken while the prompt is up: the old contents have to be back before the user is asked,
        // not just by the time the program ends.
        watchFirstPrompt(h, seen, [&] { atPrompt = h.fake.files.readFile(Name); });
        h.fake.keyboard.pressEsc();
        EXPECT_EQ(h.run([&] { writeSetupRecord(h.app); }), RunEnd::ExitToDos) << c.name;
        expectPrompt(seen, c.alert, c.prompt, c.name);
        EXPECT_EQ(atPrompt, c.file) << c.name;
    }
}

TEST(SetupFile, AFileThatVanishesBetweenReadAndWriteIsNotMadeAgain) {
    ProgramHarness h;
    h.fake.files.writeFile(Name, validRecord());
    Seen seen;
    watchFirstPrompt(h, seen);
    h.fake.keyboard.pressEsc();
    // Both calls share one run, so the write gets a record that came through the read, and no
    // other preparation stands between them but the removal and the stamp.
    h.run([&] {
        readSetupRecord(h.app);
        std::filesystem::remove(h.fake.files.path(Name));
        stampSetupRecord(h.app.setupRecord, 80060);
        writeSetupRecord(h.app);
    });
    expectPrompt(seen, WrongDiskAlert, Prompt::Diskette, "vanished");
    EXPECT_FALSE(h.fake.files.exists(Name));
}

} // namespace
} // namespace qx::testing
