// Builds message tables in the Win32 MESSAGETABLE resource layout for the platform tests:
// a block count, blocks {LowId, HighId, OffsetToEntries}, entries {Length, Flags, text}.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace quorin {
namespace testing {

struct MessageText {
    uint32_t id;
    std::string text;        // ANSI (code page 1252) bytes
    bool utf16 = false;      // store the text as UTF-16 (each byte taken as one unit)
};

inline void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One block per run of consecutive ids; `messages` sorted by id.
inline std::vector<uint8_t> buildMessageTable(const std::vector<MessageText>& messages) {
    std::vector<std::pair<size_t, size_t>> runs;  // [first, last] indexes into messages
    for (size_t i = 0; i < messages.size(); ++i) {
        if (!runs.empty() && messages[runs.back().second].id + 1 == messages[i].id) {
            runs.back().second = i;
        } else {
            runs.push_back({i, i});
        }
    }
    std::vector<uint8_t> entries;
    std::vector<uint32_t> offsets;
    size_t header = 4 + 12 * runs.size();
    for (const auto& run : runs) {
        offsets.push_back(static_cast<uint32_t>(header + entries.size()));
        for (size_t i = run.first; i <= run.second; ++i) {
            const MessageText& m = messages[i];
            std::vector<uint8_t> text;
            if (m.utf16) {
                for (unsigned char c : m.text) appendLittleEndian(text, c, 2);
                appendLittleEndian(text, 0, 2);
            } else {
                text.assign(m.text.begin(), m.text.end());
                text.push_back(0);
            }
            while ((text.size() + 4) % 4) text.push_back(0);
            appendLittleEndian(entries, static_cast<uint32_t>(text.size() + 4), 2);
            appendLittleEndian(entries, m.utf16 ? 1 : 0, 2);
            entries.insert(entries.end(), text.begin(), text.end());
        }
    }
    std::vector<uint8_t> blob;
    appendLittleEndian(blob, static_cast<uint32_t>(runs.size()), 4);
    for (size_t r = 0; r < runs.size(); ++r) {
        appendLittleEndian(blob, messages[runs[r].first].id, 4);
        appendLittleEndian(blob, messages[runs[r].second].id, 4);
        appendLittleEndian(blob, offsets[r], 4);
    }
    blob.insert(blob.end(), entries.begin(), entries.end());
    return blob;
}

}  // namespace testing
}  // namespace quorin
