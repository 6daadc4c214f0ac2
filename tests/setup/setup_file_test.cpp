#include "setup_file_cases.h"
#include "setup/setup_file.h"

#include <gtest/gtest.h>

#include <optional>

namespace qx::testing {
namespace {

// ---- the strict read ------------------------------------------------------

struct ReadCase {
    const char* name;
    std::optional<std::string> file; // nothing: no file at all
    std::optional<std::pair<FileOperation, ErrorCode>> failure;
    std::string_view alert;
    Prompt prompt;
};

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
    // Another program keeps the file locked beyond the wait.
    {"lock held by another", validRecord(), {{FileOperation::Lock, ErrorCode::DiskNotReady}},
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
        // A refused read must not leave part of a file behind: the record still equals a newly
        // made one, even in the rows whose bytes could be read.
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
        // An empty file is opened once more, to be deleted under a write lock.
        const bool empty = c.file && c.file->empty();
        EXPECT_EQ(h.fake.files.opens(Name), empty ? 3 : 2) << c.name;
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
    // 21 bytes reach past the letter at offset 14, so the file passes; the other 232 - 21 = 211
    // bytes of the record become blanks, not NULs.
    EXPECT_EQ(read, shortFile + std::string(SetupRecordLength - 21, ' '));
}

TEST(ReadSetupRecord, OtherFailuresReachTheRunTimeErrorReport) {
    // The same code can be handled in one operation and escape from another: DiskNotReady prompts
    // at the open and the read, but passes through from the size and the close.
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
        // ASSERT, not EXPECT, since the lines below dereference the optional.
        ASSERT_TRUE(escaped) << int(operation) << " " << codeNumber(code);
        EXPECT_EQ(escaped->code, code);
        // Integer division accepts the locations 30200 to 30299.
        EXPECT_EQ(escaped->location / 100, 302); // the setup file's own call sites
        EXPECT_EQ(h.fake.keyboard.waits(), 0);
    }
}
} // namespace
} // namespace qx::testing
