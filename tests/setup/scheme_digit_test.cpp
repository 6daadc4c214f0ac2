#include "fake_platform.h"
#include "setup/setup_file.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

// at(): a record too short for the byte is the test's mistake and throws.
// Unchecked, the write is unbounded as far as the compiler knows (the
// record's length comes from another file), and GCC 16 sees it overrun the
// string's own 15-byte buffer on the short-string path.
std::string withByte(std::string record, std::size_t offset, char value) {
    record.at(offset) = value;
    return record;
}

TEST(SchemeDigit, ComesFromAValidFileOrIsZero) {
    const std::string valid = makeSetupRecord('7');
    struct Case {
        const char* name;
        std::string contents;
        char digit;
    };
    // The four bytes of magic and the digit at offset 18 decide, so 19 bytes are enough and 18 are
    // not. The junk string is given its length of 7 because it contains a NUL.
    const Case cases[] = {
        {"valid record", valid, '7'},
        {"status letter does not matter here", withByte(valid, 14, 'a'), '7'},
        {"only the first 19 bytes", valid.substr(0, 19), '7'},
        {"longer file", valid + std::string(5000, 'x'), '7'},
        {"wrong magic", "QXS4" + valid.substr(4), '0'},
        {"lowercase magic", "qxs3" + valid.substr(4), '0'},
        {"letter instead of digit", withByte(valid, 18, 'B'), '0'},
        {"NUL instead of digit", withByte(valid, 18, '\0'), '0'},
        {"three bytes", "QXS", '0'},
        {"magic but cut before the digit", valid.substr(0, 18), '0'},
        {"binary junk", std::string("\xff\x00\x1b[2J\x07", 7) + std::string(300, '\x9b'), '0'},
        {"ten megabytes of junk", std::string(10 * 1024 * 1024, '\x01'), '0'},
        {"ten megabytes behind a valid record", valid + std::string(10 * 1024 * 1024, '\0'), '7'},
    };
    for (const Case& c : cases) {
        ProgramHarness h;
        h.fake.files.writeFile("QXSETUP3.CTL", c.contents);
        EXPECT_EQ(readSchemeDigit(h.app), c.digit) << c.name;
        EXPECT_EQ(h.fake.files.readFile("QXSETUP3.CTL"), c.contents) << c.name << ": file changed";
    }
}

TEST(SchemeDigit, MissingFileIsPassedOverAndNotCreated) {
    ProgramHarness h;
    EXPECT_EQ(readSchemeDigit(h.app), '0');
    EXPECT_FALSE(h.fake.files.exists("QXSETUP3.CTL"));
}

// Only a file of length zero is removed; defective contents stay as they were.
TEST(SchemeDigit, EmptyFileIsDeleted) {
    ProgramHarness h;
    h.fake.files.writeFile("QXSETUP3.CTL", "");
    EXPECT_EQ(readSchemeDigit(h.app), '0');
    EXPECT_FALSE(h.fake.files.exists("QXSETUP3.CTL"));
}

TEST(SchemeDigit, OpenFailuresOfTheDiskKindGiveSchemeZeroSilently) {
    for (ErrorCode code : {ErrorCode::DiskFull, ErrorCode::TooManyFiles,
                           ErrorCode::PermissionDenied, ErrorCode::DiskNotReady}) {
        ProgramHarness h;
        h.fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord('5'));
        h.fake.files.failNext(FileOperation::Open, code);
        EXPECT_EQ(readSchemeDigit(h.app), '0') << codeNumber(code);
        EXPECT_EQ(h.fake.speaker.beeps, 0);
        EXPECT_TRUE(h.app.messageRowClear);
    }
}

// The operation matters as well as the code: PermissionDenied and DiskNotReady are passed over at
// the open, but not when asking the size or reading.
TEST(SchemeDigit, OtherFailuresReachTheReport) {
    struct Case {
        FileOperation operation;
        ErrorCode code;
    };
    for (Case c : {Case{FileOperation::Open, ErrorCode::DeviceIoError},
                   Case{FileOperation::Read, ErrorCode::DiskNotReady},
                   Case{FileOperation::Size, ErrorCode::PermissionDenied}}) {
        ProgramHarness h;
        h.fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord('5'));
        h.fake.files.failNext(c.operation, c.code);
        try {
            readSchemeDigit(h.app);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, c.code);
        }
    }
}

} // namespace
} // namespace qx::testing
