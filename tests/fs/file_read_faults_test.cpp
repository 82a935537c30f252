// Read errors of the file streams, made by the platform's fault seam: the error names the stream's
// file as "?" with the system's text, and a reader that goes on after it loses nothing, also
// through the buffered and the decoding text streams.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <string>

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/buffered_text_streams.h"
#include "quorin/errors/message_codes.h"
#include "quorin/fs/file_source.h"
#include "quorin/platform/posix/faults.h"
#include "tests/fs/fs_test_support.h"
#include "quorin/text/decoding_text_source.h"

namespace quorin {
namespace {

using testing::TempDirectory;
using testing::raised;
using testing::raisedWith;
using testing::systemText;
using testing::wide;
using testing::writeFile;

// What a disk that cannot deliver a sector reports (ERROR_READ_FAULT).
const DWORD ReadFault = 30;

class FileReadFaults : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < 5000; ++i) contents_ += static_cast<char>('a' + (i * 7) % 26);
        writeFile(dir_ / "data.txt", contents_);
        ASSERT_TRUE(file_.open(wide(dir_ / "data.txt").c_str()));
    }
    void TearDown() override { posix::clearFaults(); }

    // Arms the seam: after `passes` reads of a file, the next one fails.
    static void failReadAfter(unsigned passes) {
        posix::injectFault(posix::FaultPoint::FileRead, ReadFault, passes, 1);
    }

    static bool isReadError(const SyncError& error) {
        return raisedWith(error, MsgCannotReadFile, "Cannot read from file '?'", systemText(ReadFault));
    }

    TempDirectory dir_;
    std::string contents_;
    OwnedFileSource file_;
};

TEST_F(FileReadFaults, AFailedReadRaisesAndTheFileReadsOnFromWhereItWas) {
    char buffer[1000];
    std::string all;
    failReadAfter(2);
    all.append(buffer, file_.read(buffer, sizeof buffer));
    all.append(buffer, file_.read(buffer, sizeof buffer));
    EXPECT_TRUE(isReadError(raised([&] { file_.read(buffer, sizeof buffer); })));
    while (u32 count = file_.read(buffer, sizeof buffer)) all.append(buffer, count);
    EXPECT_TRUE(all == contents_);
}

TEST_F(FileReadFaults, TheBufferedByteSourceKeepsWhatItHeld) {
    BufferedByteSource source(&file_, 512, keepStream);
    std::string all(1, static_cast<char>(source.getByte()));  // 511 bytes stay buffered
    char line[100];
    u32 length = source.readLine(line, sizeof line);
    ASSERT_EQ(length, sizeof line + 1);  // no line feed: the line is cut, nothing raised yet
    all.append(line, sizeof line);
    failReadAfter(0);
    char buffer[2000];
    EXPECT_TRUE(isReadError(raised([&] { source.read(buffer, sizeof buffer); })));
    while (u32 count = source.read(buffer, sizeof buffer)) all.append(buffer, count);
    EXPECT_TRUE(all == contents_);
}

TEST_F(FileReadFaults, TheTextStreamsKeepWhatTheyHeld) {
    DecodingTextSource decoding(&file_, EncodingUtf8, keepStream);
    BufferedTextSource text(decoding);
    std::u16string all(1, static_cast<char16_t>(text.getChar()));  // the rest of the refill stays buffered
    failReadAfter(0);
    char16_t buffer[700];
    EXPECT_TRUE(isReadError(raised([&] { text.read(buffer, 700); })));
    while (u32 count = text.read(buffer, 700)) all.append(buffer, count);
    EXPECT_TRUE(all == std::u16string(contents_.begin(), contents_.end()));
}

TEST_F(FileReadFaults, AFailedReadOfACallersHandleNamesNoFile) {
    FileSource borrowed(file_.handle);
    char buffer[10];
    failReadAfter(0);
    EXPECT_TRUE(isReadError(raised([&] { borrowed.read(buffer, sizeof buffer); })));
    EXPECT_EQ(borrowed.read(buffer, sizeof buffer), sizeof buffer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), contents_.substr(0, sizeof buffer));
}

}  // namespace
}  // namespace quorin
#endif
