/*
 * Checks the setup record at byte level: the four-byte number format that holds the last date
 * serial, the fields at fixed positions, and the tests that decide whether bytes are a usable
 * record. Number encoding is tested first because the serial field relies on it. The field tests
 * then start from a patterned or freshly made record and compare it byte by byte, so a write that
 * strays into a neighbouring field shows up.
 */
#include "fake_platform.h"

#include "state/setup_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace qx::testing {
namespace {

// The bytes run from the lowest mantissa byte to the exponent, which is biased by 128 over a
// mantissa from 0.5 up to 1. The mantissa's leading one is implied and its bit holds the sign. For
// 73203 the exponent is 17, giving 0x91, and the mantissa 0x8EF980 loses its top bit, leaving 80
// F9 0E. For -1 that bit is set, so the third byte is 0x80.
TEST(MbfSingle, KnownSerialsHaveTheirBytes) {
    struct Case {
        float value;
        MbfSingle bytes;
    };
    const Case cases[] = {
        {73203.0f, {0x80, 0xF9, 0x0E, 0x91}},
        {60001.0f, {0x00, 0x61, 0x6A, 0x90}},
        {1.0f, {0x00, 0x00, 0x00, 0x81}},
        {-1.0f, {0x00, 0x00, 0x80, 0x81}},
        {0.5f, {0x00, 0x00, 0x00, 0x80}},
        {0.0f, {0x00, 0x00, 0x00, 0x00}},
        {139366.0f, {0x80, 0x19, 0x08, 0x92}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeMbfSingle(c.value), c.bytes) << c.value;
        EXPECT_EQ(decodeMbfSingle(c.bytes), c.value) << c.value;
    }
}

TEST(MbfSingle, ExponentZeroIsZeroWhateverTheOtherBytes) {
    EXPECT_EQ(decodeMbfSingle({0xFF, 0xFF, 0xFF, 0x00}), 0.0f);
    EXPECT_EQ(decodeMbfSingle({0x12, 0x34, 0x56, 0x00}), 0.0f);
}

TEST(MbfSingle, ValuesOutsideTheFormatAreClampedOrZero) {
    // The format ends just below 2 to the 127th, while a float reaches almost 2 to the 128th.
    // Larger values become the largest number of the same sign.
    EXPECT_EQ(encodeMbfSingle(FLT_MAX), (MbfSingle{0xFF, 0xFF, 0x7F, 0xFF}));
    EXPECT_EQ(encodeMbfSingle(-std::numeric_limits<float>::infinity()),
              (MbfSingle{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(encodeMbfSingle(std::nanf("")), (MbfSingle{0, 0, 0, 0}));
    // The smallest exponent byte that isn't zero, 1, stands for 2 to the power -128, so 2 to the
    // power -130 has no encoding and becomes zero.
    EXPECT_EQ(encodeMbfSingle(std::ldexp(1.0f, -130)), (MbfSingle{0, 0, 0, 0}));
    // The largest value of the format still decodes to a float.
    EXPECT_TRUE(std::isfinite(decodeMbfSingle({0xFF, 0xFF, 0x7F, 0xFF})));
}

TEST(MbfSingle, EverySerialTheProgramCanMakeRoundTripsExactly) {
    // Typed dates name the year offsets 40 to 139; the clock gives 60 to 139.
    int checked = 0;
    for (int yearOffset = 40; yearOffset <= 139; ++yearOffset) {
        for (int dayOfYear = 1; dayOfYear <= 366; ++dayOfYear) {
            // Day 366 is tried in common years too, which covers more serials than real dates
            // need. The largest, 139366, is well below 2 to the 24th, so the cast to float loses
            // nothing.
            DateSerial serial = yearOffset * 1000 + dayOfYear;
            SetupRecord record;
            setLastDateSerial(record, serial);
            ASSERT_EQ(lastDateSerial(record), serial);
            ASSERT_EQ(decodeMbfSingle(encodeMbfSingle(static_cast<float>(serial))),
                      static_cast<float>(serial));
            ++checked;
        }
    }
    // Guards against a changed loop bound that would quietly test fewer serials.
    EXPECT_EQ(checked, 100 * 366);
}

// Reading rounds up, towards positive infinity: 73202.5 gives 73203 and -5.25 gives -5. Values
// beyond the integer type's range are held at its limits, since converting them directly would be
// undefined.
TEST(SetupRecordFields, StoredSerialReadsAsTheSmallestWholeNumberNotBelowIt) {
    struct Case {
        MbfSingle bytes;
        DateSerial serial;
    };
    const Case cases[] = {
        {encodeMbfSingle(73202.5f), 73203}, // today 73202 is below it, 73203 is not
        {encodeMbfSingle(-5.25f), -5},
        {{0, 0, 0, 0}, 0},
        {{0xFF, 0xFF, 0x7F, 0xFF}, std::numeric_limits<DateSerial>::max()},
        {{0xFF, 0xFF, 0xFF, 0xFF}, std::numeric_limits<DateSerial>::min()},
    };
    for (const Case& c : cases) {
        SetupRecord record;
        // The bytes are placed by hand because setLastDateSerial takes a whole serial and could
        // not store a fraction or an extreme value.
        for (std::size_t i = 0; i < 4; ++i)
            record.bytes[setup_field::LastDateSerial + i] = c.bytes[i];
        EXPECT_EQ(lastDateSerial(record), c.serial);
    }
}

SetupRecord patternedRecord() {
    SetupRecord record;
    // Neighbouring bytes differ, and the cast wraps values above 255. Bytes 14 and 16 get 101 and
    // 115, which are neither 'I' nor '0', so writing those characters is a visible change.
    for (std::size_t i = 0; i < SetupRecordLength; ++i)
        record.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return record;
}

TEST(SetupRecordFields, WritingAFieldChangesOnlyItsOwnBytes) {
    struct Case {
        const char* name;
        void (*write)(SetupRecord&);
        std::size_t first;
        std::size_t count;
    };
    const Case cases[] = {
        {"serial", [](SetupRecord& r) { setLastDateSerial(r, 73203); }, 10, 4},
        {"status letter", [](SetupRecord& r) { setStatusLetter(r, 'I'); }, 14, 1},
        {"status digit", [](SetupRecord& r) { setStatusDigit(r, '0'); }, 16, 1},
    };
    for (const Case& c : cases) {
        SetupRecord before = patternedRecord();
        SetupRecord after = before;
        c.write(after);
        for (std::size_t i = 0; i < SetupRecordLength; ++i) {
            if (i >= c.first && i < c.first + c.count)
                continue;
            EXPECT_EQ(after.bytes[i], before.bytes[i]) << c.name << " byte " << i;
        }
        // Without this check a setter that did nothing would pass the loop above.
        EXPECT_NE(after.bytes, before.bytes) << c.name;
    }
}

TEST(SetupRecordFields, StampSetsSerialLetterAndDigitAndNothingElse) {
    SetupRecord before = patternedRecord();
    SetupRecord stamped = before;
    stampSetupRecord(stamped, 73203);
    for (std::size_t i = 0; i < SetupRecordLength; ++i) {
        // Byte 15, between the letter and the digit, has no case of its own and so must keep its
        // pattern value, like the bytes before 10 and after 16.
        switch (i) {
        case 10:
            EXPECT_EQ(stamped.bytes[i], 0x80);
            break;
        case 11:
            EXPECT_EQ(stamped.bytes[i], 0xF9);
            break;
        case 12:
            EXPECT_EQ(stamped.bytes[i], 0x0E);
            break;
        case 13:
            EXPECT_EQ(stamped.bytes[i], 0x91);
            break;
        case 14:
            EXPECT_EQ(stamped.bytes[i], 'I');
            break;
        case 16:
            EXPECT_EQ(stamped.bytes[i], '0');
            break;
        default:
            EXPECT_EQ(stamped.bytes[i], before.bytes[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(statusLetter(stamped), 'I');
    EXPECT_EQ(lastDateSerial(stamped), 73203);
}

TEST(SetupRecordFields, SchemeDigitAndDateLetterAreReadFromTheirPositions) {
    std::string bytes = makeSetupRecord('7', 'Y');
    SetupRecord record;
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    EXPECT_EQ(schemeDigit(record), '7');
    EXPECT_EQ(dateFormatLetter(record), 'Y');
}

TEST(SetupRecordFullTest, StatusLetterMustBeFromAtSignToZ) {
    struct Case {
        char letter;
        bool passes;
    };
    // The rows sit on both sides of each limit: '?' and '@', 'Z' and '['. The byte 0xC0 is
    // negative where char is signed and above 'Z' where it is not, and must be refused either way.
    const Case cases[] = {
        {'@', true}, {'A', true}, {'I', true}, {'Z', true}, {'[', false},
        {'?', false}, {'a', false}, {'z', false}, {' ', false}, {'\0', false},
        {'\xC0', false},
    };
    for (const Case& c : cases) {
        std::string bytes = makeSetupRecord();
        bytes[setup_field::StatusLetter] = c.letter;
        SetupRecord record;
        std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
        EXPECT_EQ(passesFullTest(record), c.passes) << "letter code " << int(c.letter);
        // The magic alone does not care about the letter.
        EXPECT_TRUE(hasSetupMagic(record.bytes.data(), record.bytes.size()));
    }
}

// The status letter is at index 14, so a buffer needs at least 15 bytes before it may be read. The
// short rows, down to an empty one, must be refused by length, and the magic is case-sensitive.
TEST(SetupRecordFullTest, MagicMustBeQxs3AndTheBytesMustReachTheLetter) {
    struct Case {
        std::string bytes;
        bool passes;
    };
    const Case cases[] = {
        {"QXS3          A", true},   // 15 bytes: the letter is there
        {"QXS3          ", false},   // 14 bytes: it is not
        {"QXS2          A", false},  {"qxs3          A", false},
        {"QX", false},               {"", false},
    };
    for (const Case& c : cases) {
        auto data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(passesFullTest(data, c.bytes.size()), c.passes) << '"' << c.bytes << '"';
    }
}

} // namespace
} // namespace qx::testing
