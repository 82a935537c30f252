// The two forms of TestRegistry (registry_fixture.h). It holds no tests: the test program is made
// of the *_test.cpp files, so this unit carries the fixture by its name. The Windows form includes
// <windows.h> and therefore nothing of the library.
#include "tests/proxy/registry_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // RegDeleteTreeA
#endif
#include <windows.h>
#else
#include "quorin/platform/posix/posix.h"
#endif

namespace quorin {
namespace testing {

#if defined(_WIN32)

namespace {

// Aborting ends the whole test program, so code after a check can rely on the call having
// succeeded.
void check(LONG result, const char* what) {
    if (result != ERROR_SUCCESS) {
        fprintf(stderr, "TestRegistry: %s failed with %ld\n", what, result);
        abort();
    }
}

bool keyExists(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

// An undo log for the real registry: open() notes keys about to be created, remember() notes
// values about to change, and the destructor of TestRegistry plays both lists back.
struct TestRegistry::State {
    struct Saved {
        std::string key;
        std::string name;
        bool existed;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<std::string> createdKeys;  // the topmost keys that did not exist before
    std::vector<Saved> saved;              // each value's state before its first change

    // Creates `path` (and its missing parents); remembers the first missing one for deletion.
    HKEY open(const std::string& path) {
        // The loop runs up to and including path.size(), so the full path is tested as the last
        // prefix. For Software\QuorinTests\RegistryHelpers it tries Software, then
        // Software\QuorinTests; if that one is missing it alone is recorded, since deleting its
        // tree takes the deeper key along.
        for (size_t at = 0; at <= path.size(); ++at) {
            if (at < path.size() && path[at] != '\\') continue;
            std::string prefix = path.substr(0, at);
            if (!keyExists(prefix)) {
                createdKeys.push_back(prefix);
                break;
            }
        }
        HKEY key;
        // This must come after the search above: once the call has created the path, every prefix
        // exists and nothing would be recorded for deletion.
        check(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              "RegCreateKeyExA");
        return key;
    }

    void remember(HKEY key, const std::string& path, const std::string& name) {
        // Only the first change of a value is recorded. A second record would hold the fixture's
        // own data instead of what was there before the test.
        for (const Saved& s : saved) {
            if (s.key == path && s.name == name) return;
        }
        Saved s{path, name, false, 0, {}};
        DWORD size = 0;
        // With no data buffer the query yields just the type and size; the second query fills the
        // buffer sized from that. A value that is absent keeps existed false, which makes the
        // destructor delete it.
        if (RegQueryValueExA(key, name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
            s.existed = true;
            s.data.resize(size);
            check(RegQueryValueExA(key, name.c_str(), nullptr, &s.type, s.data.data(), &size),
                  "RegQueryValueExA");
            s.data.resize(size);
        }
        saved.push_back(std::move(s));
    }

    void set(const std::string& path, const std::string& name, DWORD type, const void* data, size_t size) {
        // The order matters: open() supplies the handle that remember() queries, and remember()
        // has to see the old value before RegSetValueExA replaces it.
        HKEY key = open(path);
        remember(key, path, name);
        check(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
              "RegSetValueExA");
        RegCloseKey(key);
    }
};

TestRegistry::TestRegistry() : state_(new State) {}

TestRegistry::~TestRegistry() {
    // Values are put back before any created key is deleted, both lists from newest to oldest. A
    // key that can no longer be opened is passed over, so the remaining values are still restored.
    for (auto s = state_->saved.rbegin(); s != state_->saved.rend(); ++s) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, s->key.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        if (s->existed) {
            RegSetValueExA(key, s->name.c_str(), 0, s->type, s->data.data(), static_cast<DWORD>(s->data.size()));
        } else {
            RegDeleteValueA(key, s->name.c_str());
        }
        RegCloseKey(key);
    }
    for (auto k = state_->createdKeys.rbegin(); k != state_->createdKeys.rend(); ++k) {
        // The tree is emptied first because RegDeleteKeyA does not delete a key that still has
        // subkeys. Results are ignored, so a key that is already gone does not stop the cleanup.
        RegDeleteTreeA(HKEY_CURRENT_USER, k->c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, k->c_str());
    }
}

void TestRegistry::setString(const std::string& key, const std::string& name, const std::string& text) {
    // The extra byte is the terminating zero that c_str() guarantees.
    state_->set(key, name, REG_SZ, text.c_str(), text.size() + 1);
}

void TestRegistry::setDword(const std::string& key, const std::string& name, uint32_t value) {
    DWORD data = value;
    state_->set(key, name, REG_DWORD, &data, sizeof data);
}

void TestRegistry::setData(const std::string& key, const std::string& name, uint32_t type,
                           const std::string& bytes) {
    state_->set(key, name, type, bytes.data(), bytes.size());
}

void TestRegistry::createKey(const std::string& key) {
    RegCloseKey(state_->open(key));
}

#else

// Holds the complete content in memory, by key path and then value name. Each setter changes the
// map and publishes everything again as one text; the maps are sorted, so the order of the setter
// calls does not show in it.
struct TestRegistry::State {
    struct Data {
        uint32_t type;
        std::string bytes;
    };
    std::map<std::string, std::map<std::string, Data>> keys;

    // The keys as REGEDIT4 text: quoted strings where the data is a plain text with its zero,
    // dword: for 4-byte numbers, hex(N): for everything else.
    std::string text() const {
        std::string out = "REGEDIT4\r\n";
        for (const auto& key : keys) {
            out += "\r\n[HKEY_CURRENT_USER\\" + key.first + "]\r\n";
            for (const auto& value : key.second) {
                out += value.first.empty() ? std::string("@") : "\"" + escaped(value.first) + "\"";
                out += "=" + dataText(value.second) + "\r\n";
            }
        }
        return out;
    }

    // Backslash and quote get a backslash in front, so C:\bm.htm is written as C:\\bm.htm. Key
    // paths in the section headers are written without this.
    static std::string escaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    }

    static std::string dataText(const Data& data) {
        const std::string& b = data.bytes;
        // The quoted form implies one final zero, so it is used only when the sole zero is the
        // last byte and no line break would split the line. The text host stored without its zero
        // becomes hex(1):68,6f,73,74 instead, which keeps the exact bytes.
        if (data.type == Sz && !b.empty() && b.back() == 0 && b.find('\0') == b.size() - 1 &&
            b.find_first_of("\r\n") == std::string::npos) {
            return "\"" + escaped(b.substr(0, b.size() - 1)) + "\"";
        }
        // Sixteen bytes suffice: both dword: with eight digits and hex(ffffffff): take 14
        // characters and a zero.
        char number[16];
        if (data.type == Dword && b.size() == 4) {
            // Bytes are joined lowest first, the order in which setDword lays them down. The top
            // byte is widened to uint32_t before its shift, since 0x80 or more shifted by 24 does
            // not fit an int.
            uint32_t value = static_cast<unsigned char>(b[0]) | (static_cast<unsigned char>(b[1]) << 8) |
                             (static_cast<unsigned char>(b[2]) << 16) |
                             (static_cast<uint32_t>(static_cast<unsigned char>(b[3])) << 24);
            snprintf(number, sizeof number, "dword:%08x", value);
            return number;
        }
        snprintf(number, sizeof number, "hex(%x):", data.type);
        std::string out = number;
        for (size_t i = 0; i < b.size(); ++i) {
            snprintf(number, sizeof number, i ? ",%02x" : "%02x", static_cast<unsigned char>(b[i]));
            out += number;
        }
        return out;
    }

    void publish() const {
        if (!posix::setRegistryText(HKEY_CURRENT_USER, text().c_str())) abort();
    }
};

TestRegistry::TestRegistry() : state_(new State) {
    // Publishes a text with just the REGEDIT4 line, so a test starts from an empty registry even
    // before its first setter.
    state_->publish();
}

TestRegistry::~TestRegistry() {
    posix::setRegistryText(HKEY_CURRENT_USER, nullptr);
}

void TestRegistry::setString(const std::string& key, const std::string& name, const std::string& text) {
    setData(key, name, Sz, text + '\0');
}

void TestRegistry::setDword(const std::string& key, const std::string& name, uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    setData(key, name, Dword, bytes);
}

void TestRegistry::setData(const std::string& key, const std::string& name, uint32_t type,
                           const std::string& bytes) {
    // Setting the same name again replaces both type and bytes.
    state_->keys[key][name] = State::Data{type, bytes};
    state_->publish();
}

void TestRegistry::createKey(const std::string& key) {
    // Indexing inserts an empty map for a new key, which text() writes as a section header without
    // values; a key that is already there keeps its values.
    state_->keys[key];
    state_->publish();
}

#endif

}  // namespace testing
}  // namespace quorin
