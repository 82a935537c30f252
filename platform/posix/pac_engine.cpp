// The auto-configuration script engine over duktape (compiled by cmake/duktape.cmake with its
// execution time-out check, which calls quorin_pac_timed_out below).
#include "quorin/platform/posix/pac_engine.h"

#include "quorin/core/strings.h"
#include "quorin/platform/posix/posix.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "duktape.h"

namespace quorin {
namespace posix {

namespace {

// What one evaluation may spend; reachable from the engine through the heap's user data.
struct Budget {
    // An absolute instant on CLOCK_MONOTONIC, so a change of the wall clock neither shortens nor
    // extends a run. Its tv_nsec is kept below one second, as the comparison in passed() needs.
    timespec deadline;
    size_t limit;
    // Payload bytes now handed out, without the headers. It never exceeds limit, and that is what
    // lets the allocators compute limit - used in unsigned arithmetic without wrapping.
    size_t used;
    unsigned lookups;
    // Sticky: once quorin_pac_timed_out sets it, nothing clears it during the evaluation.
    bool timedOut;
    // Set by whichever allocator call refuses or fails. It is read only after the evaluation has
    // failed, so a script that hits the limit but still returns a text counts as Answered.
    bool outOfMemory;
    // Filled by setjmp in evaluateProxyScript and usable only while that function's frame is live;
    // engineFailed jumps to it.
    jmp_buf fatal;
};

// Each block carries its size so that the budget can be kept exactly.
struct alignas(16) BlockHeader {
    // The 16-byte alignment pads the header to 16 bytes, so the address just after it, which is
    // what the engine receives, stays aligned as malloc's own result is.
    size_t size;
};

// Refuses any request larger than what is left of the budget. With a limit of 1000 and 900 used,
// 100 bytes are granted and 101 are refused. A request for 0 bytes still yields a non-null
// pointer, as the header alone is allocated.
void* budgetAlloc(void* udata, duk_size_t size) {
    Budget* budget = static_cast<Budget*>(udata);
    if (size > budget->limit - budget->used) {
        budget->outOfMemory = true;
        return nullptr;
    }
    BlockHeader* block = static_cast<BlockHeader*>(::malloc(sizeof(BlockHeader) + size));
    if (!block) {
        budget->outOfMemory = true;
        return nullptr;
    }
    block->size = size;
    budget->used += size;
    return block + 1;
}

// Steps back from the engine's pointer to the header to learn how much to give back. The pointer
// must therefore come from budgetAlloc or budgetRealloc, and the size must be read before the
// block is released.
void budgetFree(void* udata, void* pointer) {
    if (!pointer) return;
    Budget* budget = static_cast<Budget*>(udata);
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    budget->used -= block->size;
    ::free(block);
}

// Follows realloc's contract: a null pointer allocates, and size 0 frees and returns null without
// counting as a memory failure. When growth is refused or realloc fails, the old block, its header
// and the used count are untouched, so the engine may go on using it.
void* budgetRealloc(void* udata, void* pointer, duk_size_t size) {
    if (!pointer) return budgetAlloc(udata, size);
    if (size == 0) {
        budgetFree(udata, pointer);
        return nullptr;
    }
    Budget* budget = static_cast<Budget*>(udata);
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    size_t old = block->size;
    // Only the growth is charged. Going from 40 to 100 bytes needs 60 free, not 100; shrinking
    // passes this test whatever is left.
    if (size > old && size - old > budget->limit - budget->used) {
        budget->outOfMemory = true;
        return nullptr;
    }
    BlockHeader* moved = static_cast<BlockHeader*>(::realloc(block, sizeof(BlockHeader) + size));
    if (!moved) {
        budget->outOfMemory = true;
        return nullptr;
    }
    moved->size = size;
    // The old size comes from the local copy, because block may already have been released by
    // realloc. With 100 used, growing 40 to 100 gives 100 - 40 + 100 = 160.
    budget->used = budget->used - old + size;
    return moved + 1;
}

// Reached only for an error outside every protected call; the heap is then unusable and is
// abandoned (its blocks are lost, which is bounded by the budget).
void engineFailed(void* udata, const char*) {
    // The engine requires that its fatal handler not return. The jump makes setjmp in
    // evaluateProxyScript return 1, which selects the branch that abandons the heap.
    longjmp(static_cast<Budget*>(udata)->fatal, 1);
}

// The deadline itself counts as passed. Seconds decide first and nanoseconds only break a tie,
// which is right only while both tv_nsec values are below one second.
bool passed(const timespec& deadline) {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Gives native functions the same Budget that the allocators receive: the engine hands back the
// user data given to duk_create_heap.
Budget* budgetOf(duk_context* context) {
    duk_memory_functions functions;
    duk_get_memory_functions(context, &functions);
    return static_cast<Budget*>(functions.udata);
}

// Copies at most size - 1 bytes and always terminates, so a long text is cut silently: "DIRECT"
// into 4 bytes becomes "DIR". A null or zero-sized buffer is left alone, which lets callers pass
// no buffer at all.
void copyText(const char* text, size_t length, char* out, size_t size) {
    if (!out || size == 0) return;
    if (length >= size) length = size - 1;
    ::memcpy(out, text, length);
    out[length] = 0;
}

// The value goes into s_addr unchanged, so it must already be in network byte order; swapping it
// here would reverse the printed octets.
bool addressText(win32::DWORD networkOrder, char* out, size_t size) {
    in_addr address;
    address.s_addr = networkOrder;
    return ::inet_ntop(AF_INET, &address, out, static_cast<socklen_t>(size)) != nullptr;
}

// dnsResolve(host): the host's first IPv4 address as text, or null.
duk_ret_t dnsResolveFunction(duk_context* context) {
    // The conversion replaces the argument in its stack slot, so name stays valid until the
    // function returns. A missing argument arrives as undefined and becomes the text "undefined".
    const char* name = duk_safe_to_string(context, 0);
    Budget* budget = budgetOf(context);
    in_addr numeric;
    // An address literal is returned as it stands, before the lookup count is touched, so it costs
    // nothing and works even after the allowance is spent.
    if (::inet_pton(AF_INET, name, &numeric) == 1) {
        duk_push_string(context, name);
        return 1;
    }
    // The engine asks about the deadline while executing script code, not while a native call
    // waits in the resolver, so the number of lookups has a cap of its own. isResolvable, and
    // isInNet for a host that is no literal, come through here and draw on the same allowance.
    // Beyond it each name gives null, as if it did not resolve.
    if (budget->lookups >= MaxScriptLookups || ::strlen(name) == 0) {
        duk_push_null(context);
        return 1;
    }
    ++budget->lookups;
    char text[INET_ADDRSTRLEN];
    win32::DWORD seamAddress = 0;
    size_t count = 0;
    // The override is asked before the resolver and wins if it has an address. The count was
    // raised above, so an overridden name uses up a lookup too.
    if (overriddenHostAddresses(name, &seamAddress, 1, &count) && count > 0 &&
        addressText(seamAddress, text, sizeof text)) {
        duk_push_string(context, text);
        return 1;
    }
    win32::hostent* entry = win32::gethostbyname(name);
    // An unknown name, an entry without addresses and an address that cannot be printed all end as
    // null, which the script can test for, rather than as a thrown error.
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0] ||
        !addressText(*reinterpret_cast<win32::DWORD*>(entry->h_addr_list[0]), text, sizeof text)) {
        duk_push_null(context);
        return 1;
    }
    duk_push_string(context, text);
    return 1;
}

// myIpAddress(): the address the host's own name has in the hosts seam, else the first IPv4
// address of an interface that is up and not loopback, else 127.0.0.1. The DNS is never asked.
duk_ret_t myIpAddressFunction(duk_context* context) {
    // Holds the fallback from the start; it is what the script gets when neither the seam nor an
    // interface supplies an address.
    char text[INET_ADDRSTRLEN] = "127.0.0.1";
    char own[256];
    win32::DWORD addresses[1];
    size_t count = 0;
    bool found = false;
    if (::gethostname(own, sizeof own) == 0) {
        // gethostname need not terminate a name that it had to cut, so the last byte is forced to
        // zero.
        own[sizeof own - 1] = 0;
        found = overriddenHostAddresses(own, addresses, 1, &count) && count > 0 &&
                addressText(addresses[0], text, sizeof text);
    }
    ifaddrs* interfaces = nullptr;
    if (!found && ::getifaddrs(&interfaces) == 0) {
        for (ifaddrs* item = interfaces; item && !found; item = item->ifa_next) {
            // An interface may be listed with no address at all, so the pointer is tested before
            // the family is read.
            if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
            if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK)) continue;
            const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            found = addressText(address->sin_addr.s_addr, text, sizeof text);
        }
        ::freeifaddrs(interfaces);
    }
    duk_push_string(context, text);
    return 1;
}

duk_ret_t shExpMatchFunction(duk_context* context) {
    duk_size_t textLength = 0, patternLength = 0;
    // The script passes the text first and the pattern second, while matchWildcard takes the
    // pattern first. Lengths are carried along, so a zero byte inside either string does not end
    // it.
    const char* text = duk_safe_to_lstring(context, 0, &textLength);
    const char* pattern = duk_safe_to_lstring(context, 1, &patternLength);
    // Case counts, as in the browsers' shExpMatch.
    duk_push_boolean(context, matchWildcard(pattern, static_cast<u32>(patternLength), text,
                                            static_cast<u32>(textLength), false));
    return 1;
}

// Accepts the call so that scripts using alert do not fail, and drops the message. Returning 0
// gives the script undefined.
duk_ret_t alertFunction(duk_context*) {
    return 0;
}

// The helpers that need no native code.
const char HelperFunctions[] = R"js(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host).toLowerCase(); domain = String(domain).toLowerCase();
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host).toLowerCase(); hostdom = String(hostdom).toLowerCase();
  return host === hostdom || hostdom.lastIndexOf(host + '.', 0) === 0;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __address(text) {
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
  if (!m) return null;
  var value = 0;
  for (var i = 1; i <= 4; i++) {
    var part = parseInt(m[i], 10);
    if (part > 255) return null;
    value = value * 256 + part;
  }
  return value;
}
function isInNet(host, pattern, mask) {
  var address = __address(host);
  if (address === null) {
    var resolved = dnsResolve(host);
    if (resolved === null) return false;
    address = __address(resolved);
  }
  var net = __address(pattern), bits = __address(mask);
  if (address === null || net === null || bits === null) return false;
  return ((address & bits) >>> 0) === ((net & bits) >>> 0);
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __arguments(list) {
  var args = Array.prototype.slice.call(list), gmt = false;
  if (args.length && String(args[args.length - 1]).toUpperCase() === 'GMT') { gmt = true; args.pop(); }
  return { args: args, gmt: gmt, now: new Date() };
}
function __inRange(value, first, last) {
  return first <= last ? value >= first && value <= last : value >= first || value <= last;
}
function weekdayRange() {
  var a = __arguments(arguments);
  var today = a.gmt ? a.now.getUTCDay() : a.now.getDay();
  var first = __days.indexOf(String(a.args[0]).toUpperCase());
  if (first < 0) return false;
  if (a.args.length < 2) return today === first;
  var last = __days.indexOf(String(a.args[1]).toUpperCase());
  return last >= 0 && __inRange(today, first, last);
}
function dateRange() {
  var a = __arguments(arguments), n = a.args.length;
  var fields = [];
  for (var i = 0; i < n; i++) {
    var month = __months.indexOf(String(a.args[i]).toUpperCase());
    var number = parseInt(a.args[i], 10);
    if (month >= 0) fields.push({ kind: 'm', value: month });
    else if (!isNaN(number)) fields.push({ kind: number > 31 ? 'y' : 'd', value: number });
    else return false;
  }
  var now = a.now;
  var current = {
    y: a.gmt ? now.getUTCFullYear() : now.getFullYear(),
    m: a.gmt ? now.getUTCMonth() : now.getMonth(),
    d: a.gmt ? now.getUTCDate() : now.getDate()
  };
  function key(list) {
    var value = 0, scale = { y: 10000, m: 100, d: 1 };
    for (var j = 0; j < list.length; j++) value += list[j].value * scale[list[j].kind];
    return value;
  }
  function currentKey(list) {
    var value = 0, scale = { y: 10000, m: 100, d: 1 };
    for (var j = 0; j < list.length; j++) value += current[list[j].kind] * scale[list[j].kind];
    return value;
  }
  if (n === 1) return current[fields[0].kind] === fields[0].value;
  if (n !== 2 && n !== 4 && n !== 6) return false;
  var start = fields.slice(0, n / 2), end = fields.slice(n / 2);
  for (var k = 0; k < start.length; k++) if (start[k].kind !== end[k].kind) return false;
  var hasYear = start.some(function (f) { return f.kind === 'y'; });
  var s = key(start), e = key(end), c = currentKey(start);
  return hasYear ? c >= s && c <= e : __inRange(c, s, e);
}
function timeRange() {
  var a = __arguments(arguments), n = a.args.length, v = [];
  for (var i = 0; i < n; i++) { v.push(parseInt(a.args[i], 10)); if (isNaN(v[i])) return false; }
  var now = a.now;
  var h = a.gmt ? now.getUTCHours() : now.getHours();
  var m = a.gmt ? now.getUTCMinutes() : now.getMinutes();
  var s = a.gmt ? now.getUTCSeconds() : now.getSeconds();
  var current = h * 3600 + m * 60 + s;
  if (n === 1) return h === v[0];
  if (n === 2) return __inRange(current, v[0] * 3600, v[1] * 3600 + 3599);
  if (n === 4) return __inRange(current, v[0] * 3600 + v[1] * 60, v[2] * 3600 + v[3] * 60 + 59);
  if (n === 6) return __inRange(current, v[0] * 3600 + v[1] * 60 + v[2], v[3] * 3600 + v[4] * 60 + v[5]);
  return false;
}
)js";

// Turns a failed protected call into an outcome; the error value must be on top of the stack. A
// spent budget takes precedence over the caller's own reading, since the error seen may only be
// its consequence, and in those cases detail stays as it was.
ScriptOutcome failure(duk_context* context, const Budget& budget, ScriptOutcome otherwise, char* detail,
                      size_t detailSize) {
    if (budget.timedOut) return ScriptOutcome::TimedOut;
    if (budget.outOfMemory) return ScriptOutcome::OutOfMemory;
    duk_size_t length = 0;
    const char* message = duk_safe_to_lstring(context, -1, &length);
    copyText(message, length, detail, detailSize);
    return otherwise;
}

// Installs the natives, then the helpers, then runs the script's top level and finally calls
// FindProxyForURL. The script comes last, so its own definitions can replace a helper of the same
// name. Early returns leave values on the stack; the protected call around this function discards
// them.
ScriptOutcome runScript(duk_context* context, Budget& budget, const char* script, size_t length, const char* url,
                        const char* host, char* answer, size_t answerSize, char* detail, size_t detailSize) {
    const struct {
        const char* name;
        duk_c_function function;
        // The engine pads or trims each call to this count, so the natives can read their argument
        // slots without checking how many were passed.
        duk_idx_t arguments;
    } natives[] = {
        {"dnsResolve", dnsResolveFunction, 1},
        {"myIpAddress", myIpAddressFunction, 0},
        {"shExpMatch", shExpMatchFunction, 2},
        {"alert", alertFunction, 1},
    };
    for (const auto& native : natives) {
        duk_push_c_function(context, native.function, native.arguments);
        duk_put_global_string(context, native.name);
    }
    // The array's closing zero is not part of the source, hence the - 1. In the helpers, __inRange
    // wraps when first exceeds last: weekdayRange('FRI', 'MON') compares 5 and 1 and accepts a day
    // >= 5 or <= 1. timeRange(22, 6) likewise accepts seconds from 79200 on or up to 25199.
    // dateRange with a year does not wrap. In isInNet, >>> 0 makes both masked values unsigned.
    if (duk_peval_lstring(context, HelperFunctions, sizeof HelperFunctions - 1) != 0) {
        return failure(context, budget, ScriptOutcome::Threw, detail, detailSize);
    }
    duk_pop(context);

    // Compiling and running are separate steps so that a syntax error is reported as CompileFailed
    // and an error raised by the top-level code as Threw.
    if (duk_pcompile_lstring(context, 0, script, length) != 0) {
        return failure(context, budget, ScriptOutcome::CompileFailed, detail, detailSize);
    }
    if (duk_pcall(context, 0) != 0) return failure(context, budget, ScriptOutcome::Threw, detail, detailSize);
    duk_pop(context);

    // The function exists only once the top-level code has run. A global of that name which is not
    // callable is treated like a missing one.
    if (!duk_get_global_string(context, "FindProxyForURL") || !duk_is_function(context, -1)) {
        copyText("no function FindProxyForURL", 27, detail, detailSize);
        return ScriptOutcome::NoFunction;
    }
    duk_push_string(context, url);
    duk_push_string(context, host);
    if (duk_pcall(context, 2) != 0) return failure(context, budget, ScriptOutcome::Threw, detail, detailSize);
    // No conversion is attempted: null, undefined or a number gives NotText rather than a text
    // such as "null".
    if (!duk_is_string(context, -1)) {
        copyText("FindProxyForURL returned no text", 32, detail, detailSize);
        return ScriptOutcome::NotText;
    }
    duk_size_t answerLength = 0;
    const char* text = duk_get_lstring(context, -1, &answerLength);
    copyText(text, answerLength, answer, answerSize);
    return ScriptOutcome::Answered;
}

// One evaluation's inputs and outcome, for the protected call that runs it.
struct Evaluation {
    Budget* budget;
    const char* script;
    size_t length;
    const char* url;
    const char* host;
    char* answer;
    size_t answerSize;
    char* detail;
    size_t detailSize;
    // Meaningful only if the protected call succeeded; when an error escapes runScript, this
    // assignment never happens and evaluateProxyScript works out the outcome from the budget.
    ScriptOutcome outcome;
};

// Runs the whole evaluation inside the engine's protected call, so that an error in a step that
// is not protected of its own (pushing a text when the budget is spent) ends here as well.
duk_ret_t runProtected(duk_context* context, void* udata) {
    Evaluation* run = static_cast<Evaluation*>(udata);
    run->outcome = runScript(context, *run->budget, run->script, run->length, run->url, run->host, run->answer,
                             run->answerSize, run->detail, run->detailSize);
    return 0;
}

}  // namespace

// Builds a fresh heap and budget for each call, so no script state survives from one evaluation to
// the next. The script runs under two nets: duk_safe_call catches errors that runScript does not
// handle, and setjmp catches fatal ones. Both buffers are emptied first, so they hold valid text
// on failure too; answer is filled only for Answered.
ScriptOutcome evaluateProxyScript(const char* script, size_t length, const char* url, const char* host,
                                  unsigned milliseconds, size_t memoryBytes, char* answer, size_t answerSize,
                                  char* detail, size_t detailSize) {
    copyText("", 0, answer, answerSize);
    copyText("", 0, detail, detailSize);
    // On the heap, not in this frame: after a fatal engine error the abandoned heap still points at it.
    Budget* budget = static_cast<Budget*>(::calloc(1, sizeof(Budget)));
    if (!budget) return ScriptOutcome::OutOfMemory;
    // The limit and deadline must be in place before duk_create_heap, which already allocates
    // through budgetAlloc; with the zero left by calloc, its requests would be refused.
    budget->limit = memoryBytes;
    ::clock_gettime(CLOCK_MONOTONIC, &budget->deadline);
    budget->deadline.tv_sec += milliseconds / 1000;
    budget->deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // One carry is enough, as both parts are below a second. Starting at 10 s and 600000000 ns,
    // 1500 ms gives 11 s and 1100000000 ns, which becomes 12 s and 100000000 ns.
    if (budget->deadline.tv_nsec >= 1000000000L) {
        budget->deadline.tv_sec += 1;
        budget->deadline.tv_nsec -= 1000000000L;
    }

    win32::WSADATA data;
    // A failed start does not stop the evaluation, since a script may never need a lookup. The
    // result is kept so that cleanup is called only to match a successful start, on the fatal path
    // as well.
    bool winsock = win32::WSAStartup(0x0101, &data) == 0;
    ScriptOutcome outcome = ScriptOutcome::OutOfMemory;
    duk_context* context = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, budget, engineFailed);
    if (context) {
        if (setjmp(budget->fatal) == 0) {
            Evaluation run = {budget, script, length, url, host ? host : "", answer, answerSize, detail, detailSize,
                              ScriptOutcome::Threw};
            if (duk_safe_call(context, runProtected, &run, 0, 1) == DUK_EXEC_SUCCESS) {
                outcome = run.outcome;
            } else {
                // The same precedence as in failure(): time first, then memory, then a plain
                // error.
                outcome = budget->timedOut ? ScriptOutcome::TimedOut
                          : budget->outOfMemory ? ScriptOutcome::OutOfMemory
                                                : ScriptOutcome::Threw;
                copyText("the script engine stopped", 25, detail, detailSize);
            }
            // The heap goes before the budget, because destroying it calls budgetFree, which still
            // updates the budget.
            duk_destroy_heap(context);
            ::free(budget);
        } else {
            // The heap and its budget are abandoned: the engine may still refer to both.
            outcome = budget->timedOut      ? ScriptOutcome::TimedOut
                      : budget->outOfMemory ? ScriptOutcome::OutOfMemory
                                            : ScriptOutcome::Threw;
            copyText("the script engine gave up", 25, detail, detailSize);
        }
    } else {
        ::free(budget);
    }
    if (winsock) win32::WSACleanup();
    return outcome;
}

const char* scriptOutcomeText(ScriptOutcome outcome) {
    switch (outcome) {
    case ScriptOutcome::Answered: return "answered";
    case ScriptOutcome::CompileFailed: return "does not compile";
    case ScriptOutcome::Threw: return "failed";
    case ScriptOutcome::NoFunction: return "defines no FindProxyForURL";
    case ScriptOutcome::NotText: return "gave no text";
    case ScriptOutcome::TimedOut: return "ran out of time";
    case ScriptOutcome::OutOfMemory: return "ran out of memory";
    }
    // Reached only for a value outside the enumeration; the switch has no default.
    return "failed";
}

}  // namespace posix
}  // namespace quorin

// Asked by the engine every few thousand instructions: once the deadline has passed it stays
// passed, so that the script's own try/catch cannot swallow the time-out.
extern "C" int quorin_pac_timed_out(void* udata) {
    quorin::posix::Budget* budget = static_cast<quorin::posix::Budget*>(udata);
    // Without user data there is no budget to hold the run to, so it is let go on.
    if (!budget) return 0;
    // The clock is read only until the deadline is first seen to have passed; after that the
    // stored flag answers.
    if (!budget->timedOut && quorin::posix::passed(budget->deadline)) budget->timedOut = true;
    return budget->timedOut ? 1 : 0;
}
