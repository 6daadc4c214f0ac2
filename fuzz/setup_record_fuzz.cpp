// Feeds arbitrary bytes, of any length, to the setup file operations as the
// contents of QXSETUP3.CTL, and checks what they must always do: the scheme
// digit is a digit, the strict read takes a record only when it passes the
// full test, and the write after the stamp changes nothing but the stamp.
#include "quiet_devices.h"
#include "setup/setup_file.h"
#include "state/app_context.h"
#include "state/setup_record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qx;

class MemoryFile : public File {
  public:
    MemoryFile(std::vector<unsigned char>& bytes, bool& present) : bytes_(bytes), present_(present) {}
    std::uint64_t size(ErrorLocation) override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> out, ErrorLocation) override {
        if (offset >= bytes_.size())
            return 0;
        std::size_t n = std::min(out.size(), bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(out.data(), bytes_.data() + offset, n);
        return n;
    }
    void writeAt(std::uint64_t offset, std::span<const unsigned char> in, ErrorLocation) override {
        if (bytes_.size() < offset + in.size())
            bytes_.resize(offset + in.size());
        std::memcpy(bytes_.data() + offset, in.data(), in.size());
    }
    void resize(std::uint64_t length, ErrorLocation) override { bytes_.resize(length); }
    void lockForReading(const LockWaitHook&, ErrorLocation) override {}
    void lockForWriting(const LockWaitHook&, ErrorLocation) override {}
    bool removeIfStillNamed(ErrorLocation) override {
        present_ = false;
        bytes_.clear();
        return true;
    }
    void sync(ErrorLocation) override {}
    void close(ErrorLocation) override {}

  private:
    std::vector<unsigned char>& bytes_;
    bool& present_;
};

class MemoryFiles : public Files {
  public:
    std::vector<unsigned char> bytes;
    bool present = true;
    std::unique_ptr<File> open(std::string_view, OpenMode, ErrorLocation) override {
        if (!present)
            return nullptr;
        return std::make_unique<MemoryFile>(bytes, present);
    }
    void remove(std::string_view, ErrorLocation) override {
        present = false;
        bytes.clear();
    }
};


void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // Built once: what does not depend on the input (an AppContext holds the
    // chapter buffer and the catalogue) would otherwise cost more than the run.
    static TextScreen screen;
    // Every prompt is answered with Esc, which ends the program.
    static quiet::Keys keyboard(plainKey(keys::Esc));
    static quiet::Silent speaker;
    static MemoryFiles files;
    static quiet::NoPrinter printer;
    static quiet::FixedClock clock({2026, 12, 22});
    static quiet::NoPrograms starter;
    static EndNotes notes;
    static Platform platform{screen, keyboard, speaker, files, printer, clock, starter, notes};
    static AppContext app(platform);
    static std::vector<unsigned char> original;
    original.assign(data, data + size);
    app.setupRecord = SetupRecord();
    app.escPressed = false;

    files.bytes = original;
    files.present = true;
    char digit = readSchemeDigit(app);
    check(digit >= '0' && digit <= '9');

    files.bytes = original;
    files.present = true;
    bool passes = passesFullTest(data, std::min(size, SetupRecordLength));
    try {
        readSetupRecord(app);
    } catch (const ProgramEnd&) {
        check(!passes); // refused, and the user left with Esc
        check(size == 0 ? !files.present : files.bytes == original);
        return 0;
    }
    check(passes);
    for (std::size_t i = 0; i < SetupRecordLength; ++i)
        check(app.setupRecord.bytes[i] == (i < size ? data[i] : ' '));

    // Whatever the stored value, reading it never misbehaves, and a normal
    // number survives a round trip.
    (void)lastDateSerial(app.setupRecord);
    MbfSingle stored;
    std::memcpy(stored.data(), app.setupRecord.bytes.data() + setup_field::LastDateSerial, 4);
    if (stored[3] >= 3)
        check(encodeMbfSingle(decodeMbfSingle(stored)) == stored);

    stampSetupRecord(app.setupRecord, 106356);
    writeSetupRecord(app);
    check(files.bytes.size() == std::max(size, SetupRecordLength));
    for (std::size_t i = 0; i < files.bytes.size(); ++i) {
        bool stampByte = (i >= 10 && i <= 14) || i == 16;
        if (!stampByte)
            check(files.bytes[i] == (i < size ? data[i] : ' '));
    }
    check(lastDateSerial(app.setupRecord) == 106356);
    return 0;
}
