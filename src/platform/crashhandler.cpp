#include "platform/crashhandler.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>

#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCrashHandler, "CrashHandler", QtWarningMsg)

extern char **environ;

namespace {

const int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int MaxFrames = 64;

// Everything the handler needs is prepared at install time: it may not allocate,
// lock or call into Qt once a crash has happened.
char dumpFile[PATH_MAX];
char executable[PATH_MAX];
char versionText[64];
const char CrashReportOption[] = "--crash-report";
char *reporterArguments[4];
volatile sig_atomic_t handling = 0;
// The memory map, read again at the crash into this buffer (a static buffer, so
// it needs no allocation); larger maps are cut.
char mapsBuffer[1024 * 1024];
size_t mapsSize = 0;
// The stack the handler runs on, so a stack overflow can still be reported.
alignas(16) char alternateStack[256 * 1024];

// Async-signal-safe output: write(2) and hand-made number formatting only.
class DumpWriter
{
public:
    explicit DumpWriter(int fd) : fd_(fd) {}

    void text(const char *value) { bytes(value, std::strlen(value)); }
    void bytes(const char *data, size_t size)
    {
        while (size > 0 && !failed_) {
            const ssize_t written = ::write(fd_, data, size);
            if (written <= 0) {
                failed_ = true;
                return;
            }
            data += written;
            size -= size_t(written);
        }
    }
    // Whether a write failed (a full disk): the dump is then incomplete.
    bool failed() const { return failed_; }
    void decimal(long long value)
    {
        char digits[24];
        int at = sizeof digits;
        const bool negative = value < 0;
        unsigned long long rest = negative ? 0ULL - (unsigned long long)value : value;
        do {
            digits[--at] = char('0' + rest % 10);
            rest /= 10;
        } while (rest > 0);
        if (negative)
            digits[--at] = '-';
        bytes(digits + at, sizeof digits - at);
    }
    void hex(unsigned long long value)
    {
        char digits[18];
        int at = sizeof digits;
        do {
            digits[--at] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value > 0);
        digits[--at] = 'x';
        digits[--at] = '0';
        bytes(digits + at, sizeof digits - at);
    }
    void line(const char *label, unsigned long long value)
    {
        text(label);
        hex(value);
        text("\n");
    }

private:
    int fd_;
    bool failed_ = false;
};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void readMaps()
{
    mapsSize = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (mapsSize < sizeof mapsBuffer) {
        const ssize_t got = ::read(fd, mapsBuffer + mapsSize, sizeof mapsBuffer - mapsSize);
        if (got <= 0)
            break;
        mapsSize += size_t(got);
    }
    ::close(fd);
}

unsigned long long parseHex(const char *&at, const char *end)
{
    unsigned long long value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + unsigned(c - 'a' + 10);
        else
            break;
    }
    return value;
}

const char *skipField(const char *at, const char *end)
{
    while (at < end && *at != ' ' && *at != '\n')
        ++at;
    while (at < end && *at == ' ')
        ++at;
    return at;
}

// Writes address as the module that holds it and the offset into that module's
// file, from the memory map: "/usr/lib/x/libQt5Core.so.5+0x1234". Addresses that
// no file backs are written as they are.
void writeFrame(DumpWriter &out, unsigned long long address)
{
    const char *at = mapsBuffer;
    const char *const end = mapsBuffer + mapsSize;
    while (at < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!lineEnd)
            lineEnd = end;
        const char *field = at;
        const unsigned long long start = parseHex(field, lineEnd);
        ++field; // '-'
        const unsigned long long stop = parseHex(field, lineEnd);
        if (address >= start && address < stop) {
            field = skipField(field, lineEnd); // to the permissions
            field = skipField(field, lineEnd); // to the offset
            const unsigned long long fileOffset = parseHex(field, lineEnd);
            field = skipField(field, lineEnd); // to the device
            field = skipField(field, lineEnd); // to the inode
            field = skipField(field, lineEnd); // to the path
            if (field < lineEnd) {
                out.bytes(field, size_t(lineEnd - field));
                out.text("+");
                out.hex(address - start + fileOffset);
                return;
            }
            break;
        }
        at = lineEnd + 1;
    }
    out.hex(address);
}

void writeRegisters(DumpWriter &out, const void *context)
{
#if defined(__x86_64__)
    static const struct
    {
        const char *name;
        int index;
    } registers[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
        {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
        {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"efl", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
    };
    const auto *uc = static_cast<const ucontext_t *>(context);
    for (const auto &reg : registers) {
        out.text("  ");
        out.text(reg.name);
        out.text(" ");
        out.hex((unsigned long long)uc->uc_mcontext.gregs[reg.index]);
        out.text("\n");
    }
#elif defined(__aarch64__)
    const auto *uc = static_cast<const ucontext_t *>(context);
    for (int i = 0; i < 31; ++i) {
        out.text("  x");
        out.decimal(i);
        out.text(" ");
        out.hex(uc->uc_mcontext.regs[i]);
        out.text("\n");
    }
    out.line("  sp ", uc->uc_mcontext.sp);
    out.line("  pc ", uc->uc_mcontext.pc);
#else
    (void)out;
    (void)context;
#endif
}

unsigned long long programCounter(const void *context)
{
#if defined(__x86_64__)
    return (unsigned long long)static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    return static_cast<const ucontext_t *>(context)->uc_mcontext.pc;
#else
    (void)context;
    return 0;
#endif
}

bool writeDump(int fd, int signal, const siginfo_t *info, const void *context)
{
    DumpWriter out(fd);
    out.text("Korvel Orvix crash report\nversion: ");
    out.text(versionText);
    out.text("\nsignal: ");
    out.decimal(signal);
    out.text(" (");
    out.text(signalName(signal));
    out.text(")\ncode: ");
    out.decimal(info ? info->si_code : 0);
    out.text("\n");
    out.line("address: ", info ? (unsigned long long)info->si_addr : 0);
    out.text("process: ");
    out.decimal(::getpid());
    out.text("\nthread: ");
    out.decimal(::syscall(SYS_gettid));
    out.text("\n");

    readMaps();
    out.text("registers:\n");
    if (context)
        writeRegisters(out, context);

    out.text("backtrace:\n");
    int index = 0;
    if (context && programCounter(context) != 0) {
        out.text("  #0 ");
        writeFrame(out, programCounter(context));
        out.text("\n");
        ++index;
    }
    void *frames[MaxFrames];
    const int count = ::backtrace(frames, MaxFrames);
    for (int i = 0; i < count; ++i, ++index) {
        out.text("  #");
        out.decimal(index);
        out.text(" ");
        writeFrame(out, (unsigned long long)frames[i]);
        out.text("\n");
    }

    out.text("maps:\n");
    out.bytes(mapsBuffer, mapsSize);
    return !out.failed();
}

// A fresh process of the agent's own executable asks the user about the report;
// the crashed process is in no state to show anything. A raw clone() runs no
// fork handlers of the crashed process's libraries.
void startReporter()
{
    const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid != 0)
        return;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the standard streams go along: an inherited socket of the browser
    // engine would keep the engine's helper processes waiting for the crashed
    // agent as long as the reporter runs.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < 65536; ++fd)
            ::close(fd);
    }
    ::execve(executable, reporterArguments, environ);
    ::_exit(127);
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    // SA_RESETHAND has put the default action back for this signal; another fatal
    // signal while a dump is written ends the process as well.
    if (handling) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    handling = 1;
    const int fd = ::open(dumpFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        const bool complete = writeDump(fd, signal, info, context);
        ::close(fd);
        // A dump cut short by a full disk is no report: it goes, and nobody is asked.
        if (complete)
            startReporter();
        else
            ::unlink(dumpFile);
    }
    // Delivered with the default action once the handler returns (the signal is
    // blocked until then); a fault would also recur on the faulting instruction.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool copyInto(char *target, size_t size, const QByteArray &value)
{
    if (value.isEmpty() || size_t(value.size()) >= size)
        return false;
    std::memcpy(target, value.constData(), size_t(value.size()));
    target[value.size()] = '\0';
    return true;
}

} // namespace

QString CrashHandler::dumpName(const QString &executableBaseName, const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    QString name = executableBaseName;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint part = parts.at(i).toUInt(&ok);
        if (!ok || part > 0xffff)
            return QString();
        name += (i == 0 ? QLatin1Char('-') : QLatin1Char('.')) + QString::number(part);
    }
    return name;
}

QString CrashHandler::dumpPath(const QString &tempDir, const QString &dumpName,
                               const QDateTime &started)
{
    if (tempDir.isEmpty() || dumpName.isEmpty())
        return QString();
    const QDate date = started.date();
    const QTime time = started.time();
    return QString::asprintf("%s/%s-%02i-%02i-%02i-%02i-%02i-%02i.dmp",
                             tempDir.toLocal8Bit().constData(), dumpName.toLocal8Bit().constData(),
                             date.month(), date.day(), date.year(), time.hour(), time.minute(),
                             time.second());
}

bool CrashHandler::install(const QString &dumpPath, const QString &version)
{
    const QByteArray self =
        QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    if (!copyInto(dumpFile, sizeof dumpFile, QFile::encodeName(dumpPath)) ||
        !copyInto(executable, sizeof executable, self) ||
        !copyInto(versionText, sizeof versionText, version.toLatin1())) {
        qCWarning(lcCrashHandler) << "No crash handler: the dump path or executable is unusable";
        dumpFile[0] = '\0';
        return false;
    }
    reporterArguments[0] = executable;
    reporterArguments[1] = const_cast<char *>(CrashReportOption);
    reporterArguments[2] = dumpFile;
    reporterArguments[3] = nullptr;

    // backtrace() loads the unwinder on its first call, which allocates: do it now.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t stack;
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0)
        qCWarning(lcCrashHandler) << "No alternate signal stack";

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : FatalSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            qCWarning(lcCrashHandler) << "Cannot handle signal" << signal;
            return false;
        }
    }
    qCDebug(lcCrashHandler).noquote() << QStringLiteral("Crash dump path: %1").arg(dumpPath);
    return true;
}

QString CrashHandler::installedDumpPath()
{
    return QFile::decodeName(dumpFile);
}

void CrashHandler::crashForTesting(const QByteArray &kind)
{
    if (kind == "segv") {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (kind == "abort") {
        ::abort();
    } else if (kind == "fpe") {
        ::raise(SIGFPE);
    } else if (kind == "bus") {
        ::raise(SIGBUS);
    } else if (kind == "ill") {
        ::raise(SIGILL);
    }
}
