/*
 * Downloads one URL into a file or to standard output and reports the result as a status and a
 * one-line message. runDownload checks the URL and the path, sends the request over the chosen
 * transport, judges the status and headers, and only then copies the body into a DownloadTarget.
 * Its exits go through giveUp, which drops the output, cutOff, which keeps a partial body for a
 * later run, or the final commit. The helpers before it read the transport option, parse length
 * and range headers, and draw the progress line.
 */
#include "tools/download_job.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "quorin/core/streams.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/file_layer.h"
#include "quorin/fs/file_sink.h"
#include "quorin/http/connection_factory.h"
#include "quorin/http/http_request.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/stored_settings.h"
#include "tools/command.h"
#include "tools/download_target.h"
#include "tools/fetch_url.h"
#include "tools/tool_text.h"
#include "quorin/url/url.h"

namespace tool {

bool parseTransport(const std::string& text, TransportChoice* choice) {
    *choice = TransportChoice();
    if (text == "auto") return true;
    // From here on a refusal leaves a half-set choice (not automatic, direct record), so the
    // result is to be used only when the function returns true.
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
        // *end is not zero when something follows the number, as in "80x". Port 0 and anything
        // above 65535 would not survive the cast to 16 bits below as a usable port.
        if (digits.empty() || *end || port == 0 || port > 65535) return false;
        rest.erase(colon);
    }
    // Only a host name or an IPv4 address is ever handed to the resolver.
    if (!hostProblem(rest).empty()) return false;
    choice->host = rest;
    // The record's host pointer stays null here: a pointer into choice->host would dangle once the
    // choice is copied. runDownload sets it just before the request.
    choice->record = {kind, static_cast<quorin::u16>(port), nullptr};
    return true;
}

namespace {

std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    } else if (bytes < 1024 * 1024) {
        // 1536 bytes give "1.5 KiB"; the division is done in floating point to keep the fraction.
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
        // The clock starts again with the body, so the time spent connecting and waiting does not
        // lower the speed shown.
        start_ = std::chrono::steady_clock::now();
        draw(true);
    }

    void body(uint64_t received) {
        // The count is the sum received in this run, not the size of the last block.
        received_ = received;
        draw(false);
    }

    // Ends the bar's line; once only, however often it is called.
    void finish() {
        if (!enabled_ || !drawn_) return;
        // Draws the last state, which the limit on redraws may have skipped. drawn_ is cleared
        // afterwards because draw sets it.
        draw(true);
        std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    void draw(bool now) {
        if (!enabled_) return;
        auto time = std::chrono::steady_clock::now();
        // Stage changes and the final state pass now = true and skip this limit; only body blocks
        // are held to one redraw in 100 ms.
        if (!now && time - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = time;
        drawn_ = true;
        double seconds = std::chrono::duration<double>(time - start_).count();
        uint64_t have = offset_ + received_;
        std::string line = "\r" + std::string(phase_) + " ";
        if (total_ > 0) {
            // With 400 bytes from before, 100 received and a total of 1000, 15 of the 30 cells are
            // filled. The cap at 1.0 keeps 30 - filled from going negative, which as a string
            // length would throw.
            int filled = static_cast<int>(30 * (have > total_ ? 1.0 : double(have) / double(total_)));
            line += "[" + std::string(filled, '=') + std::string(30 - filled, ' ') + "] ";
            char percent[16];
            std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(100.0 * have / total_));
            line += percent + sizeText(have) + " of " + sizeText(total_);
        } else {
            line += sizeText(have);
        }
        // The speed counts the bytes of this run alone, without the offset. In the first 0.05
        // seconds the quotient would say little, so it is left out.
        if (seconds > 0.05) line += "  " + sizeText(static_cast<uint64_t>(received_ / seconds)) + "/s";
        // The line is redrawn over the old one from its start; the blanks cover what a slightly
        // longer predecessor left behind.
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
    // The response is released through the library's destroyStream rather than delete, on every
    // return and also when an exception passes.
    void operator()(quorin::HttpResponse* response) const { quorin::destroyStream(response); }
};
typedef std::unique_ptr<quorin::HttpResponse, DestroyResponse> ResponseHandle;

// A number that makes up the whole text, else false.
bool readNumber(const char* text, uint64_t* value) {
    // The first character must be a digit because strtoull would also take leading blanks and a
    // sign, and turn "-1" into a huge number. A missing header arrives as null and counts as no
    // number.
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    unsigned long long number = std::strtoull(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    *value = number;
    return true;
}

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" of Content-Range (total 0 for "*"), with
// FIRST <= LAST < TOTAL.
bool readContentRange(const char* text, uint64_t* first, uint64_t* last, uint64_t* total) {
    if (!text) return false;
    unsigned long long a = 0, b = 0, c = 0;
    int used = 0;
    // %n stores how many characters were read and is not counted in the result of 3; text[used] ==
    // 0 then proves that nothing follows. "bytes 500-999/1000" gives 500, 999 and 1000.
    if (std::sscanf(text, "bytes %llu-%llu/%llu%n", &a, &b, &c, &used) == 3 && text[used] == 0 && a <= b && b < c) {
        *first = a;
        *last = b;
        *total = c;
        return true;
    }
    used = 0;
    if (std::sscanf(text, "bytes %llu-%llu/*%n", &a, &b, &used) == 2 && used != 0 && text[used] == 0 && a <= b) {
        *first = a;
        *last = b;
        *total = 0;
        return true;
    }
    return false;
}

// The whole length of the resource in the Content-Range of a 416 answer: "bytes */TOTAL" (or a
// range form's TOTAL).
bool readCompleteLength(const char* text, uint64_t* total) {
    uint64_t first = 0, last = 0;
    unsigned long long c = 0;
    int used = 0;
    if (text && std::sscanf(text, "bytes */%llu%n", &c, &used) == 1 && text[used] == 0) {
        *total = c;
        return true;
    }
    // A total of 0 stands for "*" here, so it tells no length and counts as failure.
    return readContentRange(text, &first, &last, total) && *total != 0;
}

std::string statusText(const quorin::HttpResponse& response) {
    std::string text = "HTTP " + std::to_string(response.status);
    if (*response.reasonPhrase()) text += std::string(" ") + response.reasonPhrase();
    return text;
}

std::string errorText(const SyncError& error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.code));
    // strnlen stops at the end of the array, should the message fill it without a terminator.
    std::string text = ansiToUtf8(error.message, strnlen(error.message, sizeof error.message));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Line breaks inside the text become blanks, since an outcome's message is one line.
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return std::string("error ") + code + ": " + text;
}

}  // namespace

// The words of the fetch that continues this one from where it stopped, before its FILE: the
// same URL (after redirects, the one that answered) over the same transport and time-out.
std::vector<std::string> resumeWordsOf(const DownloadJob& job) {
    std::vector<std::string> words = {"quorin-tool", "fetch", "--resume", job.url};
    const TransportChoice& transport = job.transport;
    if (!transport.automatic) {
        words.push_back("--proxy");
        // Only the HTTP and SOCKS cases use this text; for the other two the host is empty and the
        // port 0.
        std::string where = transport.host + ":" + std::to_string(transport.record.port);
        switch (quorin::transportOf(transport.record)) {
        case quorin::ProxyHttp: words.push_back("http://" + where); break;
        case quorin::ProxySocks: words.push_back("socks4://" + where); break;
        case quorin::ProxyWinInet: words.push_back("wininet"); break;
        default: words.push_back("direct"); break;
        }
    }
    // Left out when it equals the default of DownloadJob. A value of 1500 ms is written as "1.5",
    // in seconds.
    if (job.receiveTimeoutMs != DownloadJob().receiveTimeoutMs) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", job.receiveTimeoutMs / 1000.0);
        words.insert(words.end(), {"--timeout", seconds});
    }
    if (job.skipOnlineCheck) words.push_back("--no-online-check");
    return words;
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

DownloadOutcome runDownload(const DownloadJob& job) {
    DownloadOutcome outcome;
    quorin::Url url(job.url.c_str(), quorin::urlFormOf(quorin::SchemeHttp));
    quorin::UrlScheme scheme = quorin::urlSchemeOf(url.block()->header);
    // Tested before the target is opened or a request is sent, so a refused URL leaves no trace;
    // outcome.status keeps its initial 1.
    if (scheme != quorin::SchemeHttp && scheme != quorin::SchemeHttps) {
        outcome.message = "only http and https URLs can be fetched: " + job.url;
        return outcome;
    }
    bool resume = job.mode == DownloadMode::Resume;

    // A resumed file is opened first, for its size; any other output only once there is a body
    // to write into it, so that an answer without one (an error, a redirect) never touches it.
    DownloadTarget target;
    std::string problem;
    // The path is checked in every mode before the network is used, so an output that cannot be
    // written is reported without a request.
    if (!DownloadTarget::check(job.file, resume, &problem) ||
        (resume && !target.open(job.file, resumeWordsOf(job), resume, &problem))) {
        outcome.message = problem;
        return outcome;
    }
    const std::string shown = job.file == "-" ? "standard output" : job.file;
    uint64_t existing = target.existingSize();

    quorin::HttpRequest request("GET", url, 1);
    request.headers.add(quorin::HttpHeaderConnection, "close");
    request.receiveTimeout = job.receiveTimeoutMs;
    request.sendTimeout = job.receiveTimeoutMs;
    // The library writes the host alone; for another port than the scheme's RFC 7230 wants it too.
    if (!job.hostHeader.empty()) request.headers.add(quorin::HttpHeaderHost, job.hostHeader.c_str());
    if (resume) {
        // A file of 500 bytes holds bytes 0 to 499, so the request starts at 500. An empty file
        // asks for "bytes=0-", the whole resource.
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
    // A body cut off after some of its bytes: they are kept for --resume where that helps.
    auto cutOff = [&](const std::string& what) {
        bar.finish();
        // An empty result means nothing could be kept: no byte is in the file, or the output is
        // written directly, as standard output is. The message then says what became of the target
        // instead.
        std::string kept = target.keepForResume();
        outcome.status = ExitFailed;
        outcome.message = what + "; " + (kept.empty() ? shown + " " + (resume ? "left as it was" : "not written") : kept);
        return outcome;
    };
    const std::string untouched = resume ? "left as it was" : "not written";
    // Declared after request and bar, and so destroyed before them.
    ResponseHandle response;
    // Every transport hands a redirect back (WinINet too), so that the walk of fetch_redirects.h
    // sees and checks every hop.
    try {
        if (job.transport.automatic) {
            response.reset(quorin::openConfiguredConnection(request, nullptr, 0, &bar, job.skipOnlineCheck,
                                                            quorin::RedirectsToCaller));
        } else {
            quorin::ProxySetting record = job.transport.record;
            // The copy of the record borrows the host text of job, which outlives the call. The
            // cast is there because the field is a char*; direct and WinINet have no host and pass
            // null.
            record.host = job.transport.host.empty() ? nullptr : const_cast<char*>(job.transport.host.c_str());
            response.reset(quorin::sendHttpRequest(request, record, nullptr, 0, &bar, job.skipOnlineCheck,
                                                   quorin::RedirectsToCaller));
        }
    } catch (const SyncError&) {
        // The open progress line is ended first, so that whatever the caller prints about the
        // error starts on a line of its own.
        bar.finish();
        target.abandon();
        throw;
    }
    if (!response) {
        return giveUp(ExitFailed, "the connection setting names no usable transport (see quorin-tool proxy)");
    }
    const quorin::HttpHeaders& headers = response->headers;
    uint64_t length = 0, first = 0, last = 0, total = 0;
    // With Transfer-Encoding present, Content-Length does not describe the body and is ignored, as
    // HTTP/1.1 demands.
    bool lengthKnown = !headers.valueOf(quorin::HttpHeaderTransferEncoding) &&
                       readNumber(headers.valueOf(quorin::HttpHeaderContentLength), &length);
    uint64_t limit = UINT64_MAX;  // the most body bytes that belong to the file

    bool copy = false;
    if (response->status == 200) {
        copy = true;
        if (resume && existing > 0) {
            // The server sends the whole resource: the file is written again from its start.
            if (!target.restart(&problem)) return giveUp(ExitFailed, problem);
            // Nothing of the old content counts any more; the size of the whole and the bar's
            // offset below are worked out from this value.
            existing = 0;
        }
    } else if (response->status == 206 && resume) {
        // The range must begin exactly where the file ends. With 500 bytes held, an answer from
        // 600 would leave a gap of 100 bytes, and one from 400 would write 100 bytes twice.
        if (!readContentRange(headers.valueOf(quorin::HttpHeaderContentRange), &first, &last, &total) ||
            first != existing) {
            return giveUp(ExitFailed, "the server answered with another range than bytes=" +
                                          std::to_string(existing) + "- ; " + shown + " left as it was");
        }
        // "bytes 500-999/1000" allows 999 - 500 + 1 = 500 bytes.
        limit = last - first + 1;
        if (lengthKnown && length != limit) {
            return giveUp(ExitFailed, "the server's Content-Length (" + std::to_string(length) +
                                          ") disagrees with its Content-Range; " + shown + " left as it was");
        }
        copy = true;
    } else if (response->status == 416 && resume &&
               readCompleteLength(headers.valueOf(quorin::HttpHeaderContentRange), &total) && total == existing) {
        return giveUp(ExitNotModified, shown + " is already complete (" + std::to_string(existing) + " bytes)");
    } else if (response->status == 304 && job.mode == DownloadMode::IfModifiedSince) {
        return giveUp(ExitNotModified, "not modified since the given time; " + shown + " left as it was");
    } else if (isRedirect(response->status) && headers.valueOf(quorin::HttpHeaderLocation)) {
        // Both fields are filled before giveUp, which returns a copy of outcome. The Location is
        // copied into a string because the response is destroyed on return.
        outcome.redirectStatus = statusText(*response);
        outcome.location = headers.valueOf(quorin::HttpHeaderLocation);
        return giveUp(ExitFailed, statusText(*response) + " to " + outcome.location + "; " + shown + " " + untouched);
    }
    // What is left ends here: errors, a redirect without a Location, a 206 that was not asked for.
    if (!copy) return giveUp(ExitFailed, statusText(*response) + "; " + shown + " " + untouched);
    if (!resume && !target.open(job.file, resumeWordsOf(job), resume, &problem)) return giveUp(ExitFailed, problem);

    // The total of Content-Range comes first, then what is held plus Content-Length; 0 makes the
    // bar show the amount without a percentage.
    uint64_t whole = total != 0 ? total : lengthKnown ? existing + length : 0;
    bar.startBody(existing, whole);
    std::vector<char> buffer(1 << 16);
    try {
        while (quorin::u32 got = response->read(buffer.data(), static_cast<quorin::u32>(buffer.size()))) {
            // Cannot go below zero, as received never passes limit. With a limit of 500, 400
            // received and a block of 200, room is 100: those 100 bytes are written and the rest
            // is dropped. For a 200 answer the limit is never reached.
            uint64_t room = limit - outcome.received;
            bool beyond = got > room;
            if (!target.write(buffer.data(), beyond ? static_cast<size_t>(room) : got, &problem)) {
                return giveUp(ExitFailed, problem + "; " + shown + " " + untouched);
            }
            // Counted after the write succeeded, so received holds only bytes that reached the
            // target.
            outcome.received += beyond ? room : got;
            bar.body(outcome.received);
            if (beyond) {
                return cutOff("the server sent more than the range bytes " + std::to_string(first) + "-" +
                              std::to_string(last) + " it announced");
            }
        }
    } catch (const SyncError& error) {
        // What arrived before a broken connection, a time-out or a chunked body's early end is
        // good data; a body the server framed wrongly is not.
        if (error.code == quorin::MsgBadHttpResponse) {
            return giveUp(ExitFailed, errorText(error) + "; " + shown + " " + untouched);
        }
        return cutOff(errorText(error) + " after " + std::to_string(outcome.received) + " bytes");
    }
    bar.finish();
    // The read loop ended without an error, yet fewer bytes came than Content-Length announced,
    // for example 400 of 1000.
    if (lengthKnown && outcome.received < length) {
        return cutOff("the connection ended after " + std::to_string(outcome.received) + " of " +
                      std::to_string(length) + " bytes");
    }
    // The announced range may arrive whole and still not reach the end: after "bytes
    // 500-799/1000", 800 is not 1000, so the file is kept for another --resume instead of being
    // reported as finished.
    if (limit != UINT64_MAX && total != 0 && last + 1 != total) {
        return cutOff("the server sent only bytes " + std::to_string(first) + "-" + std::to_string(last) + " of " +
                      std::to_string(total));
    }
    // The point at which a replaced file gets its new content. On failure commit has already
    // tidied up after itself, so giveUp is not needed, and status still has its initial 1.
    if (!target.commit(&problem)) {
        outcome.message = problem;
        return outcome;
    }
    outcome.status = ExitOk;
    outcome.message = shown + ": " + std::to_string(outcome.received) + " bytes written" +
                      (response->status == 206 ? " after the " + std::to_string(existing) + " it held" : "") + " (" +
                      statusText(*response) + ")";
    return outcome;
}

}  // namespace tool
