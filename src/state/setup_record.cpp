// The setup record's fields, and the Microsoft Binary Format single in which
// the suite's programs keep numbers in it.
#include "state/setup_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qx {

namespace {

constexpr int MbfBias = 128;
constexpr std::uint32_t HiddenBit = 1u << 23;

// Powers of two, and the split of a number into fraction and exponent, are
// read off the bits of a double, which holds every float exactly. That way
// the conversion needs no function of the maths library.
double powerOfTwo(int exponent) { // -1022 <= exponent <= 1023
    return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// |value| = 0.1m × 2^exponent: the 24 bits of m (the first one set) and the exponent.
void splitFloat(float value, std::uint32_t& mantissa, int& exponent) {
    const auto bits = std::bit_cast<std::uint64_t>(std::fabs(static_cast<double>(value)));
    exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1022;
    mantissa = HiddenBit | static_cast<std::uint32_t>((bits >> 29) & (HiddenBit - 1));
}

} // namespace

MbfSingle encodeMbfSingle(float value) {
    MbfSingle out{0, 0, 0, 0};
    if (value == 0.0f || std::isnan(value))
        return out;
    bool negative = std::signbit(value);
    // The same form as the format's 0.1m × 2^(byte - 128).
    std::uint32_t mantissa = 0;
    int exponent = 0;
    splitFloat(value, mantissa, exponent);
    int exponentByte = exponent + MbfBias;
    if (std::isinf(value) || exponentByte > 255) {
        exponentByte = 255;
        mantissa = (HiddenBit << 1) - 1;
    } else if (exponentByte < 1) {
        return out;
    }
    out[0] = static_cast<unsigned char>(mantissa & 0xFF);
    out[1] = static_cast<unsigned char>((mantissa >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0));
    out[3] = static_cast<unsigned char>(exponentByte);
    return out;
}

float decodeMbfSingle(const MbfSingle& bytes) {
    if (bytes[3] == 0)
        return 0.0f;
    std::uint32_t mantissa = HiddenBit | (static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16) |
                             (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[0];
    double magnitude = static_cast<double>(mantissa) * powerOfTwo(bytes[3] - MbfBias - 24);
    return static_cast<float>((bytes[2] & 0x80) ? -magnitude : magnitude);
}

DateSerial lastDateSerial(const SetupRecord& record) {
    MbfSingle stored;
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = record.bytes[setup_field::LastDateSerial + i];
    const double value = static_cast<double>(decodeMbfSingle(stored));
    constexpr double Lowest = std::numeric_limits<DateSerial>::min();
    constexpr double Highest = std::numeric_limits<DateSerial>::max();
    if (value <= Lowest)
        return std::numeric_limits<DateSerial>::min();
    if (value >= Highest)
        return std::numeric_limits<DateSerial>::max();
    // Rounded up by hand: std::ceil, where the compiler does not inline it,
    // would make the program load the maths library for this one call.
    const DateSerial whole = static_cast<DateSerial>(value); // toward zero
    return whole < value ? whole + 1 : whole;
}

void setLastDateSerial(SetupRecord& record, DateSerial serial) {
    MbfSingle encoded = encodeMbfSingle(static_cast<float>(serial));
    for (std::size_t i = 0; i < encoded.size(); ++i)
        record.bytes[setup_field::LastDateSerial + i] = encoded[i];
}

char statusLetter(const SetupRecord& record) {
    return static_cast<char>(record.bytes[setup_field::StatusLetter]);
}

void setStatusLetter(SetupRecord& record, char letter) {
    record.bytes[setup_field::StatusLetter] = static_cast<unsigned char>(letter);
}

void setStatusDigit(SetupRecord& record, char digit) {
    record.bytes[setup_field::StatusDigit] = static_cast<unsigned char>(digit);
}

char schemeDigit(const SetupRecord& record) {
    return static_cast<char>(record.bytes[setup_field::SchemeDigit]);
}

char dateFormatLetter(const SetupRecord& record) {
    return static_cast<char>(record.bytes[setup_field::DateFormatLetter]);
}

bool hasSetupMagic(const unsigned char* bytes, std::size_t count) {
    return count >= SetupMagic.size() &&
           std::equal(SetupMagic.begin(), SetupMagic.end(), bytes,
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

bool passesFullTest(const unsigned char* bytes, std::size_t count) {
    if (!hasSetupMagic(bytes, count) || count <= setup_field::StatusLetter)
        return false;
    unsigned char letter = bytes[setup_field::StatusLetter];
    return letter >= '@' && letter <= 'Z';
}

bool passesFullTest(const SetupRecord& record) {
    return passesFullTest(record.bytes.data(), record.bytes.size());
}

void copyStamp(const SetupRecord& stamped, SetupRecord& record) {
    auto copy = [&](std::size_t field, std::size_t length) {
        std::copy_n(stamped.bytes.begin() + static_cast<std::ptrdiff_t>(field), length,
                    record.bytes.begin() + static_cast<std::ptrdiff_t>(field));
    };
    copy(setup_field::LastDateSerial, std::tuple_size_v<MbfSingle>);
    copy(setup_field::StatusLetter, 1);
    copy(setup_field::StatusDigit, 1);
}

void stampSetupRecord(SetupRecord& record, DateSerial serial) {
    setLastDateSerial(record, serial);
    setStatusLetter(record, 'I');
    setStatusDigit(record, '0');
}

} // namespace qx
