// Registry contents for one test, under HKEY_CURRENT_USER, written where the library reads them:
//   - natively, into the POSIX registry as .reg text (setRegistryText): while a TestRegistry exists
//     HKEY_CURRENT_USER holds exactly what it was given and nothing of the user's own file;
//   - under Wine, with the test program's own registry API (RegCreateKeyExA, RegSetValueExA, in a
//     unit of its own that includes <windows.h>): every value it set is restored and every key it
//     created is deleted when it goes away, so tests may also set values in keys that exist.
// Keys are backslash-separated paths below HKEY_CURRENT_USER; a value name "" is the default value.
// One TestRegistry at a time. This header includes neither <windows.h> nor platform/win32.h.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

namespace quorin {
namespace testing {

class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // A REG_SZ with its terminating zero.
    void setString(const std::string& key, const std::string& name, const std::string& text);
    void setDword(const std::string& key, const std::string& name, uint32_t value);
    // Any type with exactly these bytes (a REG_SZ without its zero, a 3-byte REG_DWORD, ...).
    void setData(const std::string& key, const std::string& name, uint32_t type, const std::string& bytes);
    // A key without values.
    void createKey(const std::string& key);

    // Registry value types, as numbers (no Windows header here).
    static const uint32_t Sz = 1;
    static const uint32_t Binary = 3;
    static const uint32_t Dword = 4;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testing
}  // namespace quorin
