// Builds the bytes of a Netscape/Mozilla registry file (nsreg.dat, mozregistry.dat) from a small
// tree, so tests show their fixtures as data. Layout: the 16-byte header ("ADdv", version 1.2, root
// at 16), then each key as a 28-byte node followed by its name, its entries (node, name, value),
// then its subkeys. Name and value lengths count their terminating zero, as the browsers wrote
// them. Every node is findable by its path ("/", "/Common/Profiles", "/Users/anna:ProfileLocation"
// for an entry) so that tests can damage single fields.
#pragma once

#include <stdint.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorin {
namespace testing {

struct RegFileKey {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<RegFileKey> keys;
};

class RegistryFileImage {
public:
    // Offsets of the fields inside a node.
    static const uint32_t Location = 0, NameOffset = 4, NameLength = 8, Next = 12, Child = 16,
                          Value = 20, ValueLength = 24;
    static const uint32_t NodeSize = 28;

    explicit RegistryFileImage(const RegFileKey& root, uint16_t major = 1, uint16_t minor = 2) {
        bytes_.assign(16, '\0');
        put32(0, 0x76644441);
        put16(4, major);
        put16(6, minor);
        put32(12, writeKey(root, "/"));
    }

    const std::string& bytes() const { return bytes_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

    // The offset of the node at `path`.
    uint32_t node(const std::string& path) const {
        auto found = nodes_.find(path);
        if (found == nodes_.end()) throw std::out_of_range("no node " + path);
        return found->second;
    }

    uint32_t field(const std::string& path, uint32_t field) const { return get32(node(path) + field); }
    void setField(const std::string& path, uint32_t field, uint32_t value) {
        if (field == NameLength) put16(node(path) + field, static_cast<uint16_t>(value));
        else put32(node(path) + field, value);
    }

    void put16(uint32_t at, uint16_t value) {
        for (int i = 0; i < 2; ++i) bytes_.at(at + i) = static_cast<char>(value >> (8 * i));
    }
    void put32(uint32_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<char>(value >> (8 * i));
    }
    uint32_t get32(uint32_t at) const {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_.at(at + i))) << (8 * i);
        return value;
    }

    // Appends raw bytes at the end of the file and returns their offset.
    uint32_t append(const std::string& data) {
        uint32_t at = size();
        bytes_ += data;
        return at;
    }
    void truncate(uint32_t newSize) { bytes_.resize(newSize); }

private:
    uint32_t newNode(const std::string& name, const std::string& path) {
        uint32_t at = append(std::string(NodeSize, '\0'));
        put32(at + Location, at);
        put32(at + NameOffset, append(name + '\0'));
        put16(at + NameLength, static_cast<uint16_t>(name.size() + 1));
        nodes_[path] = at;
        return at;
    }

    uint32_t writeKey(const RegFileKey& key, const std::string& path) {
        uint32_t at = newNode(key.name, path);
        uint32_t previous = 0;
        for (const auto& entry : key.entries) {
            uint32_t node = newNode(entry.first, path + ":" + entry.first);
            put32(node + Value, append(entry.second + '\0'));
            put32(node + ValueLength, static_cast<uint32_t>(entry.second.size() + 1));
            put32(previous ? previous + Next : at + Value, node);
            previous = node;
        }
        previous = 0;
        for (const RegFileKey& subkey : key.keys) {
            uint32_t node = writeKey(subkey, (path == "/" ? "/" : path + "/") + subkey.name);
            put32(previous ? previous + Next : at + Child, node);
            previous = node;
        }
        return at;
    }

    std::string bytes_;
    std::map<std::string, uint32_t> nodes_;
};

}  // namespace testing
}  // namespace quorin
