#include "tools/download_job.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/streams.h"
#include "errors/sync_error.h"
#include "fs/file_layer.h"
#include "fs/file_sink.h"
#include "http/connection_factory.h"
#include "http/http_request.h"
#include "platform/win32.h"
#include "proxy/stored_settings.h"
#include "tools/command.h"
#include "tools/fetch_url.h"
#include "tools/tool_text.h"
#include "url/url.h"

namespace tool {

bool parseTransport(const std::string& text, TransportChoice* choice) {
    *choice = TransportChoice();
    if (text == "auto") return true;
    choice->automatic = false;
    if (text == "direct") {
        choice->record = {quorin::ProxyDirect, 0, nullptr};
        return true;
    }
    if (text == "wininet") {
        choice->record = {quorin::ProxyWinInet, 0, nullptr};
        return true;
    }
    std::string rest;
    quorin::u16 kind;
    unsigned long port;
    if (text.compare(0, 7, "http://") == 0) {
        rest = text.substr(7);
        kind = quorin::ProxyHttp;
        port = 80;
    } else if (text.compare(0, 9, "socks4://") == 0) {
        rest = text.substr(9);
        kind = quorin::ProxySocks;
        port = 1080;
    } else {
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        std::string digits = rest.substr(colon + 1);
        char* end = nullptr;
        port = std::strtoul(digits.c_str(), &end, 10);
        if (digits.empty() || *end || port == 0 || port > 65535) return false;
        rest.erase(colon);
    }
    // Only a host name or an IPv4 address is ever handed to the resolver.
    if (!hostProblem(rest).empty()) return false;
    choice->host = rest;
    choice->record = {kind, static_cast<quorin::u16>(port), nullptr};
    return true;
}

namespace {

std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    }
    return text;
}

// The progress of one download on standard error: the exchange's stages from the library's
// listener, the body bytes from the copy loop. Redrawn at most ten times a second.
class ProgressBar : public quorin::HttpProgressListener {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

    void progress(quorin::u32 stage, quorin::u64, quorin::u64) override {
        phase_ = stage == quorin::ProgressResponseHead ? "receiving" : "waiting for the answer";
        draw(true);
    }

    // `offset` bytes were in the file before this run; `total` is the whole size, 0 if unknown.
    void startBody(uint64_t offset, uint64_t total) {
        offset_ = offset;
        total_ = total;
        start_ = std::chrono::steady_clock::now();
        draw(true);
    }

    void body(uint64_t received) {
        received_ = received;
        draw(false);
    }

    // Ends the bar's line; once only, however often it is called.
    void finish() {
        if (!enabled_ || !drawn_) return;
        draw(true);
        std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    void draw(bool now) {
        if (!enabled_) return;
        auto time = std::chrono::steady_clock::now();
        if (!now && time - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = time;
        drawn_ = true;
        double seconds = std::chrono::duration<double>(time - start_).count();
        uint64_t have = offset_ + received_;
        std::string line = "\r" + std::string(phase_) + " ";
        if (total_ > 0) {
            int filled = static_cast<int>(30 * (have > total_ ? 1.0 : double(have) / double(total_)));
            line += "[" + std::string(filled, '=') + std::string(30 - filled, ' ') + "] ";
            char percent[16];
            std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(100.0 * have / total_));
            line += percent + sizeText(have) + " of " + sizeText(total_);
        } else {
            line += sizeText(have);
        }
        if (seconds > 0.05) line += "  " + sizeText(static_cast<uint64_t>(received_ / seconds)) + "/s";
        line += "   ";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    bool enabled_;
    bool drawn_ = false;
    const char* phase_ = "connecting";
    std::chrono::steady_clock::time_point start_, lastDraw_;
    uint64_t offset_ = 0, total_ = 0, received_ = 0;
};

struct DestroyResponse {
    void operator()(quorin::HttpResponse* response) const { quorin::destroyStream(response); }
};
typedef std::unique_ptr<quorin::HttpResponse, DestroyResponse> ResponseHandle;

// A number that makes up the whole text, else false.
bool readNumber(const char* text, uint64_t* value) {
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    unsigned long long number = std::strtoull(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    *value = number;
    return true;
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL" of Content-Range; total 0 when it is "*".
bool readContentRange(const char* text, uint64_t* first, uint64_t* total) {
    if (!text) return false;
    unsigned long long a = 0, b = 0, c = 0;
    char star[2];
    if (std::sscanf(text, "bytes %llu-%llu/%llu", &a, &b, &c) == 3) {
        *first = a;
        *total = c;
        return true;
    }
    if (std::sscanf(text, "bytes %llu-%llu/%1[*]", &a, &b, star) == 3) {
        *first = a;
        *total = 0;
        return true;
    }
    if (std::sscanf(text, "bytes */%llu", &c) == 1) {
        *first = 0;
        *total = c;
        return true;
    }
    return false;
}

uint64_t fileSizeOf(quorin::HANDLE handle) {
    quorin::DWORD high = 0;
    quorin::DWORD low = quorin::GetFileSize(handle, &high);
    return (static_cast<uint64_t>(high) << 32) | low;
}

std::string statusText(const quorin::HttpResponse& response) {
    std::string text = "HTTP " + std::to_string(response.status);
    if (*response.reasonPhrase()) text += std::string(" ") + response.reasonPhrase();
    return text;
}

// The file a download writes: in Resume mode the file itself, appended to; otherwise its
// replacement FILE~, moved over FILE by commit once the content is complete.
class DownloadTarget {
public:
    DownloadTarget(const std::u16string& name, bool resume) : resume_(resume) {
        created_ = resume ? sink.openAppend(name.c_str()) : sink.openReplace(name.c_str());
    }

    // Ends a download that wrote nothing for good: FILE~ is removed, and so is a FILE that this
    // run created and left empty; a resumed FILE keeps every byte it received.
    void abandon() {
        bool empty = sink.handle != INVALID_HANDLE_VALUE && fileSizeOf(sink.handle) == 0;
        closeQuietly();
        if (sink.name.text() && (!resume_ || (created_ && empty))) quorin::deleteFile(sink.name.text());
    }

    // Closes the sink without letting a failure to close hide the error being reported.
    void closeQuietly() {
        try {
            if (sink.handle != INVALID_HANDLE_VALUE) sink.close();
        } catch (const SyncError&) {
        }
    }

    quorin::OwnedFileSink sink;

private:
    bool resume_;
    bool created_;
};

}  // namespace

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

DownloadOutcome runDownload(const DownloadJob& job) {
    DownloadOutcome outcome;
    quorin::Url url(job.url.c_str(), quorin::urlFormOf(quorin::SchemeHttp));
    quorin::UrlScheme scheme = quorin::urlSchemeOf(url.block()->header);
    if (scheme != quorin::SchemeHttp && scheme != quorin::SchemeHttps) {
        outcome.message = "only http and https URLs can be fetched: " + job.url;
        return outcome;
    }
    std::u16string fileName = utf8ToUtf16(job.file);
    bool resume = job.mode == DownloadMode::Resume;

    DownloadTarget target(fileName, resume);
    quorin::OwnedFileSink& sink = target.sink;
    uint64_t existing = resume ? fileSizeOf(sink.handle) : 0;

    quorin::HttpRequest request("GET", url, 1);
    request.headers.add(quorin::HttpHeaderConnection, "close");
    request.receiveTimeout = job.receiveTimeoutMs;
    request.sendTimeout = job.receiveTimeoutMs;
    // The library writes the host alone; for another port than the scheme's RFC 7230 wants it too.
    if (!job.hostHeader.empty()) request.headers.add(quorin::HttpHeaderHost, job.hostHeader.c_str());
    if (resume) {
        request.headers.add(quorin::HttpHeaderRange, ("bytes=" + std::to_string(existing) + "-").c_str());
    }
    if (job.mode == DownloadMode::IfModifiedSince) {
        char since[64];
        job.since.toRfc1123(since, sizeof since);
        request.headers.add(quorin::HttpHeaderIfModifiedSince, since);
    }

    ProgressBar bar(job.progressBar);
    // Every way a download ends without a written file: the bar ends, the target is abandoned.
    auto giveUp = [&](int status, const std::string& message) {
        bar.finish();
        target.abandon();
        outcome.status = status;
        outcome.message = message;
        return outcome;
    };
    try {
        ResponseHandle response;
        if (job.transport.automatic) {
            response.reset(quorin::openConfiguredConnection(request, nullptr, 0, &bar, job.skipOnlineCheck));
        } else {
            quorin::ProxySetting record = job.transport.record;
            record.host = job.transport.host.empty() ? nullptr : const_cast<char*>(job.transport.host.c_str());
            response.reset(quorin::sendHttpRequest(request, record, nullptr, 0, &bar, job.skipOnlineCheck));
        }
        if (!response) {
            return giveUp(ExitFailed, "the connection setting names no usable transport (see quorin-tool proxy)");
        }
        const quorin::HttpHeaders& headers = response->headers;
        uint64_t length = 0, first = 0, total = 0;
        bool lengthKnown = readNumber(headers.valueOf(quorin::HttpHeaderContentLength), &length);

        bool copy = false;
        if (response->status == 200) {
            copy = true;
            if (resume && existing > 0) {
                // The server sends the whole resource: the file is written again from its start.
                quorin::LONG high = 0;
                quorin::SetFilePointer(sink.handle, 0, &high, quorin::FILE_BEGIN);
                quorin::SetEndOfFile(sink.handle);
                existing = 0;
            }
        } else if (response->status == 206 && resume) {
            if (!readContentRange(headers.valueOf(quorin::HttpHeaderContentRange), &first, &total) ||
                first != existing) {
                return giveUp(ExitFailed, "the server answered with another range than bytes=" +
                                              std::to_string(existing) + "- ; " + job.file + " left as it was");
            }
            copy = true;
        } else if (response->status == 416 && resume &&
                   readContentRange(headers.valueOf(quorin::HttpHeaderContentRange), &first, &total) &&
                   total == existing) {
            return giveUp(ExitNotModified, job.file + " is already complete (" + std::to_string(existing) + " bytes)");
        } else if (response->status == 304 && job.mode == DownloadMode::IfModifiedSince) {
            return giveUp(ExitNotModified, "not modified since the given time; " + job.file + " left as it was");
        } else if (isRedirect(response->status) && headers.valueOf(quorin::HttpHeaderLocation)) {
            outcome.redirectStatus = statusText(*response);
            outcome.location = headers.valueOf(quorin::HttpHeaderLocation);
            return giveUp(ExitFailed, statusText(*response) + " to " + outcome.location + "; " + job.file + " " +
                                          (resume ? "left as it was" : "not written"));
        }
        if (!copy) {
            return giveUp(ExitFailed, statusText(*response) + "; " + job.file + " " +
                                          (resume ? "left as it was" : "not written"));
        }

        if (total == 0 && lengthKnown) total = existing + length;
        bar.startBody(existing, total);
        std::vector<char> buffer(1 << 16);
        while (quorin::u32 got = response->read(buffer.data(), static_cast<quorin::u32>(buffer.size()))) {
            sink.write(buffer.data(), got);
            outcome.received += got;
            bar.body(outcome.received);
        }
        bar.finish();
        if (lengthKnown && outcome.received < length) {
            // The connection ended before the announced length: the body is incomplete.
            return giveUp(ExitFailed, "the connection ended after " + std::to_string(outcome.received) + " of " +
                                          std::to_string(length) + " bytes; " +
                                          (resume ? "they are kept in " + job.file + " (fetch --resume continues)"
                                                  : job.file + " not written"));
        }
        sink.close();
        if (!resume && !sink.commit()) {
            outcome.message = "cannot replace " + job.file + " (it is in use); the new content is in " +
                              job.file + "~";
            return outcome;
        }
        outcome.status = ExitOk;
        outcome.message = job.file + ": " + std::to_string(outcome.received) + " bytes written" +
                          (response->status == 206 ? " after the " + std::to_string(existing) + " it held" : "") +
                          " (" + statusText(*response) + ")";
        return outcome;
    } catch (const SyncError&) {
        bar.finish();
        target.abandon();
        throw;
    }
}

}  // namespace tool
