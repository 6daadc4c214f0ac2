#include "fake_platform.h"
#include "screen_assertions.h"
#include "setup/setup_file.h"

#include "state/setup_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace qx::testing {
namespace {

constexpr std::string_view Name = "QXSETUP3.CTL";
constexpr std::string_view DefectiveAlert = "File QXSETUP3.CTL missing or defective.";
constexpr std::string_view WrongDiskAlert = "Wrong disk in drive, or missing file.";
constexpr std::string_view NotReadyAlert = "Disk drive not ready.";
constexpr std::string_view ProtectedAlert = "Disk write protected-don't use original!";
constexpr std::string_view DisketteRow = "Insert PROGRAM diskette and close the door or latch.";
constexpr std::string_view ContinueRow = "Press Enter to continue, or Esc to return to DOS.";

// A valid record whose bytes for the other programs are all different.
std::string validRecord() {
    std::string bytes(SetupRecordLength, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    bytes.replace(0, 4, "QXS3");
    bytes[setup_field::StatusLetter] = 'A';
    return bytes;
}

const std::string Tail = "bytes of the other programs beyond the record";

enum class Prompt { Diskette, Continue };

// What the user saw at the first prompt.
struct Seen {
    std::string alert;
    std::string row23;
    std::string row24;
};

void expectPrompt(const Seen& seen, std::string_view alert, Prompt prompt, const char* name) {
    EXPECT_EQ(seen.alert, alert) << name;
    EXPECT_EQ(seen.row23, prompt == Prompt::Diskette ? DisketteRow : "") << name;
    EXPECT_EQ(seen.row24, ContinueRow) << name;
}

void watchFirstPrompt(ProgramHarness& h, Seen& seen, const std::function<void()>& atPrompt = {}) {
    h.fake.keyboard.beforeWait = [&h, &seen, atPrompt] {
        if (h.fake.keyboard.waits() != 1)
            return;
        seen = {rowOf(h.fake.screen, 25), rowOf(h.fake.screen, 23), rowOf(h.fake.screen, 24)};
        if (atPrompt)
            atPrompt();
    };
}

// ---- the strict read ------------------------------------------------------

struct ReadCase {
    const char* name;
    std::optional<std::string> file; // nothing: no file at all
    std::optional<std::pair<FileOperation, ErrorCode>> failure;
    std::string_view alert;
    Prompt prompt;
};

std::string withLetter(char letter) {
    std::string bytes = validRecord();
    bytes[setup_field::StatusLetter] = letter;
    return bytes;
}

const ReadCase ReadCases[] = {
    {"missing", std::nullopt, std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"empty", std::string(), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"bad magic", "QXS2" + validRecord().substr(4), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"letter [", withLetter('['), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"letter ?", withLetter('?'), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"letter a", withLetter('a'), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"letter space", withLetter(' '), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"letter NUL", withLetter('\0'), std::nullopt, DefectiveAlert, Prompt::Diskette},
    {"too short for the letter", validRecord().substr(0, 14), std::nullopt, DefectiveAlert,
     Prompt::Diskette},
    {"open disk full", validRecord(), {{FileOperation::Open, ErrorCode::DiskFull}}, DefectiveAlert,
     Prompt::Diskette},
    {"open too many files", validRecord(), {{FileOperation::Open, ErrorCode::TooManyFiles}},
     DefectiveAlert, Prompt::Diskette},
    {"open permission denied", validRecord(),
     {{FileOperation::Open, ErrorCode::PermissionDenied}}, DefectiveAlert, Prompt::Diskette},
    {"open not ready", validRecord(), {{FileOperation::Open, ErrorCode::DiskNotReady}},
     NotReadyAlert, Prompt::Continue},
    {"read not ready", validRecord(), {{FileOperation::Read, ErrorCode::DiskNotReady}},
     NotReadyAlert, Prompt::Continue},
};

TEST(ReadSetupRecord, EachRefusalGivesItsAlertAndPromptAndEscReturnsToDos) {
    for (const ReadCase& c : ReadCases) {
        ProgramHarness h;
        if (c.file)
            h.fake.files.writeFile(Name, *c.file);
        if (c.failure)
            h.fake.files.failNext(c.failure->first, c.failure->second);
        Seen seen;
        watchFirstPrompt(h, seen);
        h.fake.keyboard.pressEsc();
        EXPECT_EQ(h.run([&] { readSetupRecord(h.app); }), RunEnd::ExitToDos) << c.name;
        expectPrompt(seen, c.alert, c.prompt, c.name);
        EXPECT_EQ(h.app.setupRecord.bytes, SetupRecord{}.bytes) << c.name;
        // An empty file is deleted, a missing one not made; any other stays as it was.
        if (!c.file || c.file->empty()) {
            EXPECT_FALSE(h.fake.files.exists(Name)) << c.name;
        } else {
            EXPECT_EQ(h.fake.files.readFile(Name), *c.file) << c.name;
        }
    }
}

TEST(ReadSetupRecord, EnterAtThePromptTriesAgainFromTheOpen) {
    for (const ReadCase& c : ReadCases) {
        ProgramHarness h;
        if (c.file)
            h.fake.files.writeFile(Name, *c.file);
        if (c.failure)
            h.fake.files.failNext(c.failure->first, c.failure->second);
        Seen seen;
        // The user mends the file while the prompt waits.
        watchFirstPrompt(h, seen, [&] { h.fake.files.writeFile(Name, validRecord() + Tail); });
        h.fake.keyboard.pressEnter();
        h.run([&] { readSetupRecord(h.app); });
        EXPECT_TRUE(h.fake.keyboard.empty()) << c.name;
        EXPECT_EQ(h.fake.files.opens(Name), 2) << c.name;
        std::string read(h.app.setupRecord.bytes.begin(), h.app.setupRecord.bytes.end());
        EXPECT_EQ(read, validRecord()) << c.name;
        EXPECT_TRUE(rowsBlank(h.fake.screen, 23, 24)) << c.name;
    }
}

TEST(ReadSetupRecord, AGoodFileIsReadAtOnceWithoutAnyAlert) {
    ProgramHarness h;
    h.fake.files.writeFile(Name, validRecord() + Tail);
    h.run([&] { readSetupRecord(h.app); });
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.speaker.beeps, 0);
    EXPECT_EQ(std::string(h.app.setupRecord.bytes.begin(), h.app.setupRecord.bytes.end()),
              validRecord());
    EXPECT_EQ(h.fake.files.readFile(Name), validRecord() + Tail);
}

TEST(ReadSetupRecord, AShortFileThatPassesGivesItsBytesAndBlanksForTheRest) {
    ProgramHarness h;
    std::string shortFile = validRecord().substr(0, 21);
    h.fake.files.writeFile(Name, shortFile);
    h.run([&] { readSetupRecord(h.app); });
    EXPECT_EQ(h.fake.speaker.beeps, 0);
    std::string read(h.app.setupRecord.bytes.begin(), h.app.setupRecord.bytes.end());
    EXPECT_EQ(read, shortFile + std::string(SetupRecordLength - 21, ' '));
}

TEST(ReadSetupRecord, OtherFailuresReachTheRunTimeErrorReport) {
    const std::pair<FileOperation, ErrorCode> cases[] = {
        {FileOperation::Open, ErrorCode::DeviceIoError},
        {FileOperation::Size, ErrorCode::DiskNotReady}, // only the open and the read are handled
        {FileOperation::Read, ErrorCode::DeviceIoError},
        {FileOperation::Read, ErrorCode::DiskFull},
        {FileOperation::Close, ErrorCode::DiskNotReady},
    };
    for (auto [operation, code] : cases) {
        ProgramHarness h;
        h.fake.files.writeFile(Name, validRecord());
        h.fake.files.failNext(operation, code);
        std::optional<Failure> escaped = h.failureOf([&] { readSetupRecord(h.app); });
        ASSERT_TRUE(escaped) << int(operation) << " " << codeNumber(code);
        EXPECT_EQ(escaped->code, code);
        EXPECT_EQ(escaped->location / 100, 302); // the setup file's own call sites
        EXPECT_EQ(h.fake.keyboard.waits(), 0);
    }
}

// ---- the write ------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::pair<FileOperation, ErrorCode>> failure;
    std::string_view alert;
    Prompt prompt;
};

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
    file.resize(SetupRecordLength, ' ');
    SetupRecord record;
    std::copy(file.begin(), file.end(), record.bytes.begin());
    copyStamp(stampedRecord(), record);
    return textOf(record);
}

TEST(WriteSetupRecord, EachRefusalGivesItsAlertAndPromptAndEscReturnsToDos) {
    for (const WriteCase& c : WriteCases) {
        ProgramHarness h;
        h.app.setupRecord = stampedRecord();
        if (c.file)
            h.fake.files.writeFile(Name, *c.file);
        if (c.failure)
            h.fake.files.failNext(c.failure->first, c.failure->second);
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
        h.app.setupRecord = stampedRecord();
        if (c.file)
            h.fake.files.writeFile(Name, *c.file);
        if (c.failure)
            h.fake.files.failNext(c.failure->first, c.failure->second);
        Seen seen;
        // A missing or empty file is put back while the prompt waits.
        watchFirstPrompt(h, seen, [&] {
            if (!c.file || c.file->empty())
                h.fake.files.writeFile(Name, validRecord() + Tail);
        });
        h.fake.keyboard.pressEnter();
        h.run([&] { writeSetupRecord(h.app); });
        EXPECT_TRUE(h.fake.keyboard.empty()) << c.name;
        EXPECT_EQ(h.fake.files.opens(Name), 2) << c.name;
        const bool putBack = !c.file || c.file->empty();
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
    EXPECT_EQ(textOf(h.app.setupRecord), expected);
}

// The program that holds the lock has just made the file and is filling it:
// the file is empty when it is opened, and only the lock tells.
TEST(WriteSetupRecord, AFileFilledUnderAnotherProgramsLockIsWaitedForNotDeleted) {
    ProgramHarness h;
    h.app.setupRecord = stampedRecord();
    h.fake.files.writeFile(Name, "");
    h.fake.files.onLock = [&](std::string_view) { h.fake.files.writeFile(Name, validRecord()); };
    h.run([&] { writeSetupRecord(h.app); });
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.files.readFile(Name), textOf(stampedRecord()));
}

TEST(WriteSetupRecord, AnEmptyFileThatAnotherProgramKeepsLockedIsLeftToIt) {
    ProgramHarness h;
    h.app.setupRecord = stampedRecord();
    h.fake.files.writeFile(Name, "");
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
    EXPECT_TRUE(h.fake.keyboard.empty());
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.files.readFile(Name), textOf(stampedRecord()));
}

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
        h.fake.files.tearNextWrite(100, c.code);
        Seen seen;
        std::optional<std::string> atPrompt;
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
