// What the time tests share: UTC instants by their calendar fields, texts that end right before an
// inaccessible page, and control of the time zone and locale.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
// As documented for KERNEL32 (the 32-bit types spelled out).
extern "C" __declspec(dllimport) void* __stdcall VirtualAlloc(void* address, unsigned long size,
                                                              unsigned long type,
                                                              unsigned long protection);
extern "C" __declspec(dllimport) int __stdcall VirtualProtect(void* address, unsigned long size,
                                                              unsigned long protection,
                                                              unsigned long* old);
extern "C" __declspec(dllimport) int __stdcall VirtualFree(void* address, unsigned long size,
                                                           unsigned long type);
#else
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

namespace quorin {
namespace timetest {

// Ticks since 1970 of a UTC instant (proleptic Gregorian), wrapping below 1970 as Timestamp does.
inline uint64_t utcTicks(int64_t year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, uint32_t fraction = 0) {
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    int64_t seconds = ((days * 24 + hour) * 60 + minute) * 60 + second;
    return static_cast<uint64_t>(seconds) * 10000000u + fraction;
}

// A copy of `text` without a terminator whose last byte is the last readable one: the next page is
// inaccessible, so reading past the text faults.
class GuardedText {
public:
    explicit GuardedText(const std::string& text) {
#if defined(_WIN32)
        page_ = 4096;
        region_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page_, 0x3000, 0x04));
        unsigned long old;
        VirtualProtect(region_ + page_, page_, 0x01, &old);  // PAGE_NOACCESS
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        region_ = static_cast<char*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(region_ + page_, page_, PROT_NONE);
#endif
        text_ = region_ + page_ - text.size();
        std::memcpy(text_, text.data(), text.size());
    }
    ~GuardedText() {
#if defined(_WIN32)
        VirtualFree(region_, 0, 0x8000);  // MEM_RELEASE
#else
        munmap(region_, 2 * page_);
#endif
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    const char* data() const { return text_; }

private:
    size_t page_;
    char* region_;
    char* text_;
};

#if !defined(_WIN32)
// Sets (or with null removes) an environment variable natively for the scope; TZ changes take
// effect at once.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        tzset();
    }
    ~ScopedVariable() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
        tzset();
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool hadOld_;
    std::string old_;
};
#endif

// Puts the process into the time zone `zone` for the scope. Natively it sets TZ; under Wine the
// zone comes from the host when the program starts, so there `active()` tells whether the program
// was started with TZ=zone (tests needing the zone skip otherwise).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
#if !defined(_WIN32)
        : variable_("TZ", zone) {
        active_ = true;
    }
#else
    {
        const char* launched = std::getenv("TZ");
        active_ = launched && std::strcmp(launched, zone) == 0;
    }
#endif
    bool active() const { return active_; }

private:
#if !defined(_WIN32)
    ScopedVariable variable_;
#endif
    bool active_;
};

}  // namespace timetest
}  // namespace quorin
