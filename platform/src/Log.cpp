// The platform log: lines go to stderr, or to the host sink, filtered by
// ANDROID_LOG_TAGS ("*:d", "tag:i *:s") with info and above by default.

#include <log/log.h>
#include <hostplatform/HostPlatform.h>

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace android::host {
namespace {

struct TagLevel {
    std::string tag;
    int minPriority;
};

struct Filter {
    int defaultMinPriority = ANDROID_LOG_INFO;
    std::vector<TagLevel> tags;
};

// The letter of each priority, indexed by its number; ANDROID_LOG_UNKNOWN and DEFAULT have none.
constexpr char kLetters[] = "??VDIWEFS";

int priorityOfLetter(char c) {
    char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    for (int priority = ANDROID_LOG_VERBOSE; priority <= ANDROID_LOG_SILENT; ++priority) {
        if (kLetters[priority] == upper) return priority;
    }
    return -1;
}

// Parsed once, on the first line logged; malformed entries are ignored.
const Filter& filter() {
    static const Filter* f = [] {
        auto* parsed = new Filter;
        const char* env = getenv("ANDROID_LOG_TAGS");
        if (env == nullptr) return parsed;
        std::istringstream in(env);
        std::string entry;
        while (in >> entry) {
            size_t colon = entry.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 2 != entry.size()) continue;
            int level = priorityOfLetter(entry.back());
            if (level < 0) continue;
            std::string tag = entry.substr(0, colon);
            if (tag == "*") {
                parsed->defaultMinPriority = level;
            } else {
                parsed->tags.push_back({tag, level});
            }
        }
        return parsed;
    }();
    return *f;
}

int minPriorityFor(const char* tag) {
    const Filter& f = filter();
    for (const TagLevel& t : f.tags) {
        if (strcmp(t.tag.c_str(), tag) == 0) return t.minPriority;
    }
    return f.defaultMinPriority;
}

struct Sink {
    std::mutex lock;
    LogSink sink;
};

Sink& sink() {
    static Sink* s = new Sink;  // never destroyed: destructors log during static teardown
    return *s;
}

std::atomic<bool> gHasSink{false};
std::atomic<int> gSinkMinPriority{0};

}  // namespace

char priorityLetter(int priority) {
    return priority >= 0 && priority <= ANDROID_LOG_SILENT ? kLetters[priority] : '?';
}

std::string logLine(int priority, const char* tag, const char* message) {
    std::string line;
    line.reserve(strlen(tag) + strlen(message) + 5);  // room for the writer's newline too
    line += priorityLetter(priority);
    line += '/';
    line += tag;
    line += ": ";
    line += message;
    return line;
}

bool logTagsPass(int priority, const char* tag) { return priority >= minPriorityFor(tag); }

void setLogSink(LogSink s, int minPriority) {
    Sink& target = sink();
    std::lock_guard<std::mutex> guard(target.lock);
    gSinkMinPriority.store(minPriority, std::memory_order_relaxed);
    gHasSink.store(static_cast<bool>(s), std::memory_order_release);
    target.sink = std::move(s);
}

}  // namespace android::host

// The library is linked with --wrap=__android_log_print, so its lines land here and never in
// liblog's own host logger.
extern "C" int __wrap___android_log_print(int prio, const char* tag, const char* fmt, ...) {
    using namespace android::host;
    if (tag == nullptr) tag = "";
    bool toSink = gHasSink.load(std::memory_order_acquire);
    if (toSink ? prio < gSinkMinPriority.load(std::memory_order_relaxed) : prio < minPriorityFor(tag)) return 0;

    char small[512];
    std::string large;
    const char* message = small;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(small, sizeof(small), fmt, args);
    va_end(args);
    if (n < 0) return 0;
    if (static_cast<size_t>(n) >= sizeof(small)) {
        large.resize(static_cast<size_t>(n) + 1);
        va_start(args, fmt);
        vsnprintf(&large[0], large.size(), fmt, args);
        va_end(args);
        large.pop_back();
        message = large.c_str();
    }

    if (toSink) {
        Sink& s = sink();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.sink) {
            s.sink(prio, tag, message);
            return n;
        }
        if (prio < minPriorityFor(tag)) return 0;
    }
    std::string line = logLine(prio, tag, message);
    line += '\n';
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    return written < 0 ? 0 : static_cast<int>(written);
}
