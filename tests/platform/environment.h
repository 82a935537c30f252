// Sets environment variables for the length of a test and restores them afterwards.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace quorin {
namespace testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first) ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

    // A null value unsets the variable.
    void set(const char* name, const char* value) {
        const char* old = ::getenv(name);
        saved_.push_back({name, {old != nullptr, old ? old : ""}});
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }

    // The locale variables the platform layer reads.
    void setLocale(const char* all, const char* messages, const char* lang) {
        set("LC_ALL", all);
        set("LC_MESSAGES", messages);
        set("LC_CTYPE", nullptr);
        set("LANG", lang);
        set("QUORIN_ACP", nullptr);
        set("QUORIN_OEMCP", nullptr);
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace testing
}  // namespace quorin
