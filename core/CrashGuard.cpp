/*
 * Catches fatal signals, appends a report to a log file and, on threads that entered the guard,
 * hands the failure text to the save offer before ending the process. Installation fills fixed
 * global buffers with paths, texts, system lines and the time offset, so the handler only reads
 * them. Each guarded thread owns thread-local state and an alternate signal stack, taken on entry
 * and given back on leaving. A fault on an unguarded thread goes to the previous signal action
 * after the report. The report reads the module map first, since naming the faulting module and
 * resolving call stack addresses both depend on it.
 */
#include "core/CrashGuard.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "core/ErrorLog.h"
#include "core/FastMem.h"
#include "core/ResourceStrings.h"
#include "platform/base/File.h"
#include "core/services/DialogsService.h"
#include "core/services/EngineService.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/Thread.h"

namespace {

// Everything the handler reads is prepared here beforehand: it allocates nothing and calls
// only what is safe inside a signal handler (dladdr and backtrace excepted, both made ready
// by a first call at install time).
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kMainStack = 4u << 20;    // the save offer runs windows on it
// The report's big buffers are static, so this stack mainly has to carry call frames.
constexpr size_t kWorkerStack = 256u << 10;

char g_logPath[4096];
char g_outsideNotePath[4096];  // the list of outside libraries that faulted
char g_title[128] = "Koravant";
// Arguments are taken by position: module name, address, signal number, signal name. A translated
// text must keep that order and matching conversions.
char g_failureFormat[2048];
char g_cpuLine[160];
char g_osLine[400];
// Seconds east of UTC, fixed at install time; a later clock change such as daylight saving shows
// only after another install call.
long g_gmtOffset = 0;
// Threads entering their guard race to install it: one installs, the handlers once (a second
// install would keep our own handler as the one to chain to).
std::atomic<bool> g_installed{false};
// Also serialises the rewriting of the text buffers above, which happens on each install call.
std::mutex g_installing;
// Indexed by signal number; only the entries of kSignals are filled.
struct sigaction g_previous[NSIG];

// Handler entries over all threads, not lowered again: whoever raises it from 0 writes the report.
std::atomic<int> g_nesting{0};

thread_local int t_role = kCrashRoleUnknown;
thread_local bool t_guarded = false;
// Stays set once raised, because a guarded thread leaves the handler only by ending the process.
thread_local bool t_inHandler = false;
thread_local uint32_t t_threadId = 0;
// Null while the thread has no alternate stack; otherwise a mapping this thread must release
// through LeaveCrashGuard.
thread_local void* t_stack = nullptr;
thread_local size_t t_stackSize = 0;
// Borrowed, not copied: the string must stay valid for as long as it is set, since the handler
// reads it at the time of the fault.
thread_local const char* t_outsideCode = nullptr;

// ---- output without the C library's buffered I/O -----------------------------------------

struct Out {
    // With -1 the text just gathers in buf, and a Flush discards it.
    int fd = -1;
    char buf[4096];
    size_t n = 0;

    // Repeats after short writes. An error gives up the remaining bytes, so a full disk cannot
    // hold the handler in this loop.
    void Flush() {
        size_t done = 0;
        while (fd >= 0 && done < n) {
            const ssize_t w = ::write(fd, buf + done, n - done);
            if (w <= 0) break;
            done += size_t(w);
        }
        n = 0;
    }
    void Char(char c) {
        if (n == sizeof buf) Flush();
        buf[n++] = c;
    }
    // Line feeds become CR LF, as every line of the log ends.
    void Text(const char* s) {
        for (; s && *s; ++s) {
            // A feed that already follows a CR does not get a second one.
            if (*s == '\n' && (n == 0 || buf[n - 1] != '\r')) Char('\r');
            Char(*s);
        }
    }
    // Digits are gathered lowest first and then sent in reverse. Hex(0xab, 4) gathers b, a, 0, 0
    // and prints 00ab.
    void Hex(uint64_t v, int minDigits) {
        char t[17];
        int i = 0;
        do {
            t[i++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v && i < 16);
        while (i < minDigits && i < 16) t[i++] = '0';
        while (i) Char(t[--i]);
    }
    void Dec(int64_t v, int minDigits = 0) {
        char t[21];
        int i = 0;
        const bool neg = v < 0;
        // Negating v directly would overflow for the smallest 64-bit value; adding 1 first and
        // again after the conversion avoids it. For -5 this is 4 + 1 = 5.
        uint64_t u = neg ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
        do {
            t[i++] = char('0' + u % 10);
            u /= 10;
        } while (u && i < 20);
        while (i < minDigits && i < 20) t[i++] = '0';
        // The sign is not counted in minDigits: -5 with two digits prints -05.
        if (neg) Char('-');
        while (i) Char(t[--i]);
    }
};

// The conversion character decides which member is read: s for %s, v for the numbers.
struct Arg {
    const char* s;
    uint64_t v;
};

// printf-style text with %s, %d, %x and %X (width or precision = minimum digits) and %%.
void Format(Out& o, const char* fmt, const Arg* args, int count) {
    int next = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            if (*p == '\n' && (o.n == 0 || o.buf[o.n - 1] != '\r')) o.Char('\r');
            o.Char(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            o.Char('%');
            continue;
        }
        // Dots and leading zeros add nothing to the number, so %08x and %.8x both ask for 8
        // digits.
        int digits = 0;
        while (*p == '.' || *p == '0' || (*p >= '1' && *p <= '9')) {
            if (*p >= '0' && *p <= '9') digits = digits * 10 + (*p - '0');
            ++p;
        }
        while (*p == 'l' || *p == 'h') ++p;
        // A format that ends inside a conversion must stop here, or the loop's increment would
        // step past the terminator.
        if (!*p) break;
        // Conversions beyond the given arguments print as an empty text or 0 instead of reading
        // outside the array.
        const Arg a = next < count ? args[next] : Arg{"", 0};
        ++next;
        if (*p == 's') o.Text(a.s ? a.s : "");
        else if (*p == 'd' || *p == 'i') o.Dec(int64_t(a.v), digits);
        else o.Hex(a.v, digits);
    }
}

// Local date and time of a moment, with the offset taken at install time.
void Civil(time_t t, int* day, int* month, int* year, int* hour, int* minute) {
    const int64_t s = int64_t(t) + g_gmtOffset;
    int64_t days = s / 86400;
    int64_t rem = s % 86400;
    // Division truncates towards zero; moments before 1970 need the remainder moved back into
    // 0..86399 and one day less.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    *hour = int(rem / 3600);
    *minute = int(rem / 60 % 60);
    // Counts days from 1 March of year 0. With years starting in March the leap day comes last,
    // and the month lengths follow one linear formula. For 1 January 1970, days is 719468, era 4,
    // doe 135080, yoe 369, doy 306 and mp 10, which gives day 1, month 1 and year 369 + 1600 + 1 =
    // 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// Day first, such as 01.01.1970  00:00. Works without localtime, whose time zone handling may take
// locks or allocate.
void DateTime(Out& o, time_t t) {
    int d, m, y, h, mi;
    Civil(t, &d, &m, &y, &h, &mi);
    o.Dec(d, 2);
    o.Char('.');
    o.Dec(m, 2);
    o.Char('.');
    o.Dec(y);
    o.Text("  ");
    o.Dec(h, 2);
    o.Char(':');
    o.Dec(mi, 2);
}

void Header(Out& o) {
    static const char kDashes[] = "----------------------------------------------------------------------";
    o.Text("\r\n\r\n");
    o.Text(kDashes);
    o.Text("\r\n");
    o.Text(g_title);
    o.Text("   ");
    DateTime(o, time(nullptr));
    o.Text("\r\n");
    o.Text(kDashes);
    o.Text("\r\n");
}

// ---- the module map -----------------------------------------------------------------------

struct Module {
    // The address range is half-open, end excluded; offset is the position in the file that is
    // mapped at start.
    uintptr_t start, end, offset;
    uint32_t path;  // into g_paths
};
// Fixed size, as the handler must not allocate; mappings beyond it are left out.
Module g_modules[768];
int g_moduleCount = 0;
// Zero-terminated paths packed one behind the other; LoadModules starts it over.
char g_paths[96 * 1024];
size_t g_pathsUsed = 0;
char g_mapsBuf[8192];

// Moves p to the first character that is no lower-case hex digit, so the caller can check the
// separator there. No digits give 0.
uintptr_t ParseHex(const char*& p) {
    uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + uintptr_t(c - 'a' + 10);
        else break;
    }
    return v;
}

// Takes a line such as "7f12a000-7f12c000 r-xp 00001000 08:01 1234 /usr/lib/x.so", which gives
// start, end, offset 0x1000 and the path.
void AddMapLine(const char* line) {
    const char* p = line;
    const uintptr_t start = ParseHex(p);
    if (*p++ != '-') return;
    const uintptr_t end = ParseHex(p);
    if (*p++ != ' ') return;
    // p stands on the four permission characters, so index 2 is the execute flag; the step of 5
    // below passes them and the blank.
    const bool exec = p[2] == 'x';
    p += 5;
    const uintptr_t offset = ParseHex(p);
    // Anonymous mappings and names such as [stack] have no slash and are dropped.
    const char* path = std::strchr(p, '/');
    if (!exec || !path || g_moduleCount >= int(sizeof g_modules / sizeof g_modules[0])) return;
    const size_t len = std::strlen(path);
    if (g_pathsUsed + len + 1 > sizeof g_paths) return;
    std::memcpy(g_paths + g_pathsUsed, path, len + 1);
    g_modules[g_moduleCount++] = Module{start, end, offset, uint32_t(g_pathsUsed)};
    g_pathsUsed += len + 1;
}

// Reads /proc/self/maps anew: the executable mappings with their files.
void LoadModules() {
    // Starting over picks up libraries loaded or unloaded since the last call.
    g_moduleCount = 0;
    g_pathsUsed = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char line[4096];
    // Kept across reads, because a line can begin in one buffer and end in the next. Overlong
    // lines are cut at 4095 characters.
    size_t used = 0;
    for (;;) {
        const ssize_t r = ::read(fd, g_mapsBuf, sizeof g_mapsBuf);
        if (r <= 0) break;
        for (ssize_t i = 0; i < r; ++i) {
            const char c = g_mapsBuf[i];
            if (c == '\n') {
                line[used] = 0;
                AddMapLine(line);
                used = 0;
            } else if (used + 1 < sizeof line) {
                line[used++] = c;
            }
        }
    }
    ::close(fd);
}

// The result points into g_modules and holds until the next LoadModules. Null means no listed
// executable mapping contains the address.
const Module* ModuleOf(uintptr_t address) {
    for (int i = 0; i < g_moduleCount; ++i)
        if (address >= g_modules[i].start && address < g_modules[i].end) return &g_modules[i];
    return nullptr;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// ---- memory probing ---------------------------------------------------------------------

bool ReadOwnMemory(uintptr_t address, void* out, size_t size) {
    // The kernel does the copying, so an unreadable address makes the call fail instead of raising
    // another fault. A partial copy counts as failure.
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL) == ssize_t(size);
}

void CodeLine(Out& o, uintptr_t address, const char* mark, const char* end) {
    o.Text("  ");
    o.Hex(address, 16);
    o.Text(mark);
    for (int i = 0; i < 8; ++i) {
        uint8_t b;
        if (ReadOwnMemory(address + uintptr_t(i), &b, 1)) {
            o.Hex(b, 2);
            o.Char(' ');
        } else {
            o.Text("?? ");
        }
    }
    o.Text(end);
}

// ---- report sections ----------------------------------------------------------------------

const char* SignalName(int sig, int code) {
    // The texts are literals, so the handler can use them without allocating.
    switch (sig) {
        case SIGSEGV: return code == SEGV_ACCERR ? "SIGSEGV, invalid permissions" : "SIGSEGV, address not mapped";
        case SIGBUS: return code == BUS_ADRALN ? "SIGBUS, invalid address alignment" : "SIGBUS, bus error";
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return "SIGFPE, integer divide by zero";
                case FPE_INTOVF: return "SIGFPE, integer overflow";
                case FPE_FLTDIV: return "SIGFPE, floating-point divide by zero";
                case FPE_FLTOVF: return "SIGFPE, floating-point overflow";
                case FPE_FLTUND: return "SIGFPE, floating-point underflow";
                case FPE_FLTINV: return "SIGFPE, invalid floating-point operation";
                default: return "SIGFPE, arithmetic exception";
            }
        case SIGILL: return code == ILL_PRVOPC ? "SIGILL, privileged instruction" : "SIGILL, illegal instruction";
        case SIGABRT: return "SIGABRT, abort";
        default: return "signal";
    }
}

const char* RoleName(int role) {
    switch (role) {
        case kCrashRoleMain: return "Main";
        case kCrashRolePlayback: return "Playback";
        case kCrashRoleCache: return "Cache";
        default: return "Unknown";
    }
}

// Gives 0 without a context and on other processors; the address then matches no module.
uintptr_t InstructionPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
    return uc ? uintptr_t(uc->uc_mcontext.gregs[REG_RIP]) : 0;
#elif defined(__aarch64__)
    return uc ? uintptr_t(uc->uc_mcontext.pc) : 0;
#else
    (void)uc;
    return 0;
#endif
}

void Registers(Out& o, const ucontext_t* uc) {
    if (!uc) return;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    const struct {
        const char* name;
        int reg;
    } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                {"r15", REG_R15}};
    for (int i = 0; i < 16; ++i) {
        o.Text("  ");
        o.Text(regs[i].name);
        o.Char('=');
        o.Hex(uint64_t(g[regs[i].reg]), 16);
        if (i % 4 == 3) o.Text("\r\n");
    }
    o.Text("  rip=");
    o.Hex(uint64_t(g[REG_RIP]), 16);
    o.Text("  Flags=");
    // The upper half of the 64-bit flags register is cut off for the 8-digit field.
    o.Hex(uint64_t(g[REG_EFL]) & 0xFFFFFFFFu, 8);
    o.Text("\r\n\r\n");
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        o.Text("  x");
        o.Dec(i, 2);
        o.Char('=');
        o.Hex(uc->uc_mcontext.regs[i], 16);
        // x28 to x30 are left without a line end, so sp, pc and the flags continue their line.
        if (i % 4 == 3) o.Text("\r\n");
    }
    o.Text("  sp=");
    o.Hex(uc->uc_mcontext.sp, 16);
    o.Text("  pc=");
    o.Hex(uc->uc_mcontext.pc, 16);
    o.Text("  Flags=");
    o.Hex(uc->uc_mcontext.pstate & 0xFFFFFFFFu, 8);
    o.Text("\r\n\r\n");
#endif
    // Shows 24 bytes around the instruction: for 0x401008 the lines start at 0x401000, 0x401008
    // and 0x401010.
    const uintptr_t ip = InstructionPointer(uc);
    CodeLine(o, ip - 8, "   ", "\r\n");
    CodeLine(o, ip, " > ", "\r\n");
    CodeLine(o, ip + 8, "   ", "\r\n\r\n");
}

void FileLine(Out& o, const char* path) {
    o.Text(path);
    o.Char('\t');
    struct stat st;
    // A file that cannot be queried keeps its line with an empty date.
    if (::stat(path, &st) == 0) DateTime(o, st.st_mtime);
    o.Text("  \t");
    o.Hex(CrashFileChecksum(path), 8);
    o.Text("\r\n");
}

void Modules(Out& o) {
    static char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminator; one byte was kept free for it. A failure leaves an empty
    // path, and the program's own line is left out.
    exe[n > 0 ? n : 0] = 0;
    if (exe[0]) FileLine(o, exe);
    for (int i = 0; i < g_moduleCount; ++i) {
        const char* path = g_paths + g_modules[i].path;
        if (std::strcmp(path, exe) == 0) continue;
        // One file can have several executable mappings; it is listed and checksummed for the
        // first of them only.
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) seen = std::strcmp(g_paths + g_modules[j].path, path) == 0;
        if (!seen) FileLine(o, path);
    }
}

void SystemLines(Out& o) {
    o.Text("\r\n");
    o.Text(g_cpuLine);
    o.Text("\r\n");
    o.Text(g_osLine);
    o.Text("\r\nFree Virtual Memory: ");
    struct sysinfo si;
    uint64_t freeBytes = 0;
    // Free memory plus free swap, counted in units of mem_unit bytes; the shift below turns bytes
    // into MB.
    if (sysinfo(&si) == 0) freeBytes = (uint64_t(si.freeram) + uint64_t(si.freeswap)) * si.mem_unit;
    o.Dec(int64_t(freeBytes >> 20));
    o.Text(" MB\r\n");
}

void CallStack(Out& o) {
    static void* frames[64];
    const int n = backtrace(frames, 64);
    o.Text("\r\n Call stack:\r\n");
    o.Text("Address           Module\r\n");
    for (int i = 0; i < n; ++i) {
        const uintptr_t pc = uintptr_t(frames[i]);
        o.Hex(pc, 16);
        o.Text("  ");
        if (const Module* m = ModuleOf(pc)) {
            o.Text(BaseName(g_paths + m->path));
            o.Text("+0x");
            // Address in the file rather than in memory, so it does not change with the load
            // address: pc 0x7f0000001234 in a mapping from 0x7f0000001000 at offset 0x1000 gives
            // 0x1234.
            o.Hex(pc - m->start + m->offset, 1);
        }
        Dl_info info;
        // dladdr can succeed by finding the module alone, and then the symbol name is null.
        if (dladdr(frames[i], &info) && info.dli_sname) {
            o.Text(" (");
            o.Text(info.dli_sname);
            o.Text("+0x");
            o.Hex(pc - uintptr_t(info.dli_saddr), 1);
            o.Char(')');
        }
        o.Text("\r\n");
    }
}

// Append mode keeps earlier reports in the file.
int OpenLog() { return ::open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

// The report; failureText receives the failure text (guarded threads) for the save offer.
void WriteReport(int sig, siginfo_t* info, const ucontext_t* uc, bool guarded, char* failureText, size_t size) {
    // Must come before any ModuleOf call.
    LoadModules();
    const uintptr_t ip = InstructionPointer(uc);
    static Out failure;  // formatted once, into the log and the offer
    failure.fd = -1;
    failure.n = 0;
    if (guarded) {
        const Module* m = ModuleOf(ip);
        const Arg args[] = {{m ? BaseName(g_paths + m->path) : "Unknown", 0}, {nullptr, ip},
                            {nullptr, uint64_t(sig)}, {SignalName(sig, info ? info->si_code : 0), 0}};
        Format(failure, g_failureFormat, args, 4);
        // Cut to the caller's buffer. Without a guard the buffer is left alone, so it must already
        // hold a terminated text.
        const size_t len = failure.n < size - 1 ? failure.n : size - 1;
        std::memcpy(failureText, failure.buf, len);
        failureText[len] = 0;
    }
    // Outside code that faulted is noted first, so the next start can leave it alone.
    if (const char* outside = t_outsideCode) {
        const int fd = ::open(g_outsideNotePath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, outside, std::strlen(outside));
            (void)!::write(fd, "\n", 1);
            ::close(fd);
        }
    }
    static Out o;
    o.n = 0;
    o.fd = OpenLog();
    // The failure text is complete by now, so the save offer still gets it when the log cannot be
    // opened.
    if (o.fd < 0) return;
    Header(o);
    o.Text(failureText);
    o.Text("\r\n\r\n");
    if (t_outsideCode) {
        o.Text("Plug-in: ");
        o.Text(t_outsideCode);
        o.Text("\r\n\r\n");
    }
    // For SIGFPE and SIGILL the address is that of the instruction, which the registers show
    // anyway.
    if (info && (sig == SIGSEGV || sig == SIGBUS)) {
        o.Text("Fault address: 0x");
        o.Hex(uintptr_t(info->si_addr), 16);
        o.Text("\r\n\r\n");
    }
    o.Text(RoleName(t_role));
    o.Text(" Thread   (ThreadID: ");
    o.Hex(t_threadId ? t_threadId : uint32_t(syscall(SYS_gettid)), 8);
    o.Text(")\r\n");
    Registers(o, uc);
    // Gets the registers and the failure into the file before the slower part, which reads and
    // checksums every listed module.
    o.Flush();
    Modules(o);
    SystemLines(o);
    if (guarded) CallStack(o);
    o.Flush();
    ::close(o.fd);
}

// _exit skips exit handlers and static destructors, which could fault or block on the damaged
// state.
[[noreturn]] void EndProcess() { _exit(255); }

void Handler(int sig, siginfo_t* info, void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    // Static, as the offer reads it after the report. Only the thread with depth 1 writes to it.
    static char failureText[1024];
    if (!t_guarded) {
        char none[1] = {0};
        if (g_nesting.fetch_add(1) == 0) WriteReport(sig, info, uc, false, none, sizeof none);
        // The previous handler, or the signal's default action, decides what follows.
        sigaction(sig, &g_previous[sig], nullptr);
        // SA_NODEFER leaves the signal unblocked, so it is delivered here under the restored
        // action. That action is process-wide: from now on this signal no longer reaches this
        // handler.
        raise(sig);
        return;
    }
    if (t_inHandler) EndProcess();  // a fault while reporting or in the offer
    // Set before the calls below, so a fault in any of them ends the process instead of starting
    // another report.
    t_inHandler = true;
    const int depth = g_nesting.fetch_add(1) + 1;
    if (depth > 100) EndProcess();
    // Stands before the depth check, so each guarded thread that faults makes this call, possibly
    // while another one is in it.
    svc::engine::CloseAudioDriver();
    if (depth > 1) {
        // Another thread's report or offer is under way; this thread stops here and the
        // process ends with it.
        for (;;) pause();
    }
    failureText[0] = 0;
    WriteReport(sig, info, uc, true, failureText, sizeof failureText);
    // Runs on the alternate stack of the faulting thread, with that thread's role. The process
    // ends whatever the offer does.
    svc::dialogs::OfferSaveProjects(failureText, t_role);
    EndProcess();
}

}  // namespace

// Adds up each byte and the low 8 bits of its position, plus the whole position at each multiple
// of 256, wrapping at 32 bits. The bytes 01 02 give (1 + 0) + (2 + 1) = 4. An empty file gives 0,
// as does one that cannot be opened. The buffer is static, so calls must not overlap.
uint32_t CrashFileChecksum(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    static uint8_t buf[64 * 1024];  // a multiple of 256: blocks never straddle a read
    uint32_t sum = 0;
    uint64_t offset = 0;
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        for (ssize_t i = 0; i < r; ++i) {
            sum += uint32_t(buf[i]) + uint32_t((offset + uint64_t(i)) & 255);
            if (((offset + uint64_t(i)) & 255) == 0) sum += uint32_t(offset + uint64_t(i));
        }
        offset += uint64_t(r);
    }
    ::close(fd);
    return sum;
}

void InstallCrashGuard() {
    std::lock_guard<std::mutex> hold(g_installing);
    // The texts are written before the g_installed test, so a repeated call refreshes them while
    // the handlers stay as they are.
    std::snprintf(g_logPath, sizeof g_logPath, "%s", CrashLogPath().c_str());
    std::snprintf(g_outsideNotePath, sizeof g_outsideNotePath, "%s", CrashOutsideNotePath().c_str());
    std::snprintf(g_title, sizeof g_title, "%s", LoadResString(47, "Koravant"));
    std::snprintf(g_failureFormat, sizeof g_failureFormat, "%s",
                  LoadResString(1021, "Failure in module \"%s\" at address 0x%.8x\nException 0x%.8x  \"%s\""));
    const time_t now = time(nullptr);
    struct tm local;
    // Taken here so that the handler needs no time zone lookup.
    if (localtime_r(&now, &local)) g_gmtOffset = local.tm_gmtoff;
    CpuInfo cpu;
    GetCpuInfo(&cpu);
    // The processor's own name; the family name only where the system does not tell.
    const std::string model = plat::CpuModelName();
    std::snprintf(g_cpuLine, sizeof g_cpuLine, "%s (%s)  %s%s", model.empty() ? cpu.ci_Name : model.c_str(), cpu.ci_Vendor,
                  cpu.ci_MMX ? "MMX " : "",
                  cpu.ci_SIMD ? "SIMD" : "");
    struct utsname u;
    if (uname(&u) == 0)
        std::snprintf(g_osLine, sizeof g_osLine, "%s %s %s (%s)", u.sysname, u.release, u.machine, u.version);
    if (g_installed) return;
    g_installed = true;
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder now, not inside the handler
    Dl_info info;
    dladdr(reinterpret_cast<void*>(&InstallCrashGuard), &info);
    for (int sig : kSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = Handler;
        // SA_ONSTACK makes a stack overflow reportable on threads that have an alternate stack.
        // SA_NODEFER lets a second fault enter the handler again, which the t_inHandler test
        // relies on.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &g_previous[sig]);
    }
}

// Has to run on the thread to be guarded, since the alternate stack and the state belong to the
// calling thread. A repeated call changes the role but keeps the stack at its first size. On false
// the thread stays unguarded if it was so before.
bool EnterCrashGuard(int32_t role) {
    if (!g_installed) InstallCrashGuard();
    t_role = role;
    t_threadId = plat::CurrentThreadId();
    if (!t_stack) {
        const size_t size = role == kCrashRoleMain ? kMainStack : kWorkerStack;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (p == MAP_FAILED) return false;
        stack_t ss{};
        ss.ss_sp = p;
        ss.ss_size = size;
        if (sigaltstack(&ss, nullptr) != 0) {
            munmap(p, size);
            return false;
        }
        t_stack = p;
        t_stackSize = size;
    }
    t_guarded = true;
    return true;
}

void LeaveCrashGuard() {
    // Cleared first, so that a fault during the steps below is treated as one of an unguarded
    // thread.
    t_guarded = false;
    t_role = kCrashRoleUnknown;
    if (!t_stack) return;
    stack_t ss{};
    // The kernel must let go of the stack before it is unmapped, or a later signal would run on
    // memory that is gone.
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(t_stack, t_stackSize);
    t_stack = nullptr;
    t_stackSize = 0;
}

// Returning the previous name lets calls nest: set the name, run the outside code, then set the
// returned value again. It affects the calling thread only.
const char* SetCrashOutsideCode(const char* name) {
    const char* previous = t_outsideCode;
    t_outsideCode = name;
    return previous;
}

const char* CrashOutsideCode() { return t_outsideCode; }

// Builds a string and so allocates; the handler uses the copy in g_outsideNotePath instead.
std::string CrashOutsideNotePath() { return plat::ConfigFolder() + "PluginCrash.txt"; }
