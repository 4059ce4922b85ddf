#include "machine_limits.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif

namespace {

// SKM_CACHE_BYTES as a whole number of bytes; null when it is not set or not one.
const uint64_t* cache_bytes_asked()
{
    static uint64_t asked;
    const char* v = std::getenv("SKM_CACHE_BYTES");
    if (v == nullptr || *v < '0' || *v > '9')
        return nullptr;
    char* end = nullptr;
    errno = 0;
    asked = std::strtoull(v, &end, 10);
    return errno == 0 && *end == '\0' ? &asked : nullptr;
}

}  // namespace

const char* memory_source_name(MemorySource source)
{
    switch (source) {
    case MemorySource::none: return "none";
    case MemorySource::physical: return "the machine's available memory";
    case MemorySource::cgroup: return "the control group's memory limit";
    case MemorySource::address_space: return "the address-space limit (RLIMIT_AS, ulimit -v)";
    case MemorySource::data_segment: return "the data limit (RLIMIT_DATA, ulimit -d)";
    }
    return "";
}

namespace {

// The digits at text, as a number, and where they end; false when there are none or
// they overflow.
bool read_number(const char* text, uint64_t* value, const char** end)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* stop = nullptr;
    const unsigned long long v = std::strtoull(text, &stop, 10);
    if (errno == ERANGE)
        return false;
    *value = v;
    *end = stop;
    return true;
}

// The rest of the line of text that starts with `key` followed by `separator`, or null.
const char* line_after(const std::string& text, const char* key, char separator)
{
    const size_t length = std::strlen(key);
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, length, key) == 0 && at + length < text.size() && text[at + length] == separator)
            return text.c_str() + at + length + 1;
        const size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return nullptr;
}

uint64_t saturated_product(uint64_t a, uint64_t b)
{
    return b != 0 && a > NO_LIMIT / b ? NO_LIMIT : a * b;
}

// The words of a line split at spaces.
size_t split_words(const std::string& line, std::string* words, size_t most)
{
    size_t count = 0, at = 0;
    while (count < most) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            break;
        const size_t end = std::min(line.find(' ', at), line.size());
        words[count++] = line.substr(at, end - at);
        at = end;
    }
    return count;
}

// Whether the comma-separated list names item.
bool list_names(const std::string& list, const char* item)
{
    const size_t length = std::strlen(item);
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        if (end - at == length && list.compare(at, length, item) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

uint64_t kib_field_bytes(const std::string& text, const char* key)
{
    const char* rest = line_after(text, key, ':');
    uint64_t kib = 0;
    const char* end = nullptr;
    if (rest == nullptr || !read_number(rest, &kib, &end))
        return NO_LIMIT;
    return saturated_product(kib, 1024);
}

uint64_t stat_field(const std::string& text, const char* key)
{
    const char* rest = line_after(text, key, ' ');
    uint64_t value = 0;
    const char* end = nullptr;
    return rest != nullptr && read_number(rest, &value, &end) ? value : 0;
}

uint64_t cgroup_limit_bytes(const std::string& text)
{
    uint64_t value = 0;
    const char* end = nullptr;
    // v1 writes "unlimited" as the largest page multiple below 2^63.
    if (!read_number(text.c_str(), &value, &end) || value >= (uint64_t{1} << 62))
        return NO_LIMIT;
    return value;
}

int32_t quota_processors(const std::string& quota, const std::string& period)
{
    uint64_t q = 0, p = 0;
    const char* end = nullptr;
    if (!read_number(quota.c_str(), &q, &end) || !read_number(period.c_str(), &p, &end) || q == 0 || p == 0)
        return 0;
    return static_cast<int32_t>(std::min<uint64_t>((q + p - 1) / p, INT32_MAX));
}

int32_t cpu_max_processors(const std::string& text)
{
    std::string words[2];
    if (split_words(text.substr(0, text.find('\n')), words, 2) != 2)
        return 0;
    return quota_processors(words[0], words[1]);
}

int32_t loadavg_runnable(const std::string& text)
{
    std::string words[4];
    if (split_words(text.substr(0, text.find('\n')), words, 4) != 4)
        return -1;
    uint64_t runnable = 0;
    const char* end = nullptr;
    if (!read_number(words[3].c_str(), &runnable, &end) || *end != '/')
        return -1;
    return static_cast<int32_t>(std::min<uint64_t>(runnable, INT32_MAX));
}

std::string cgroup_path(const std::string& proc_cgroup, const char* controller)
{
    for (size_t at = 0; at < proc_cgroup.size();) {
        const size_t end = std::min(proc_cgroup.find('\n', at), proc_cgroup.size());
        const std::string line = proc_cgroup.substr(at, end - at);
        at = end + 1;
        // hierarchy-ID:controller-list:path
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        const bool unified = id == "0" && controllers.empty();
        if (controller[0] == '\0' ? unified : !unified && list_names(controllers, controller))
            return line.substr(second + 1);
    }
    return "";
}

std::string cgroup_folder(const std::string& mountinfo, const char* controller, const std::string& path,
                          std::string* mount_point)
{
    for (size_t at = 0; at < mountinfo.size();) {
        const size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::string line = mountinfo.substr(at, end - at);
        at = end + 1;
        // ID parent major:minor root mount-point options [optional fields] - type source super-options
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::string before[5], after[3];
        if (split_words(line.substr(0, dash), before, 5) < 5 || split_words(line.substr(dash + 3), after, 3) < 3)
            continue;
        const bool wanted = controller[0] == '\0' ? after[0] == "cgroup2"
                                                  : after[0] == "cgroup" && list_names(after[2], controller);
        if (!wanted)
            continue;
        const std::string& root = before[3];
        std::string rest = path;
        if (root != "/") {
            if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/'))
                continue;  // the process's group lies outside what this mount shows
            rest = path.substr(root.size());
        }
        while (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        if (mount_point != nullptr)
            *mount_point = before[4];
        return before[4] + rest;
    }
    return "";
}

namespace {

// The folders of the process's control group and of its ancestors up to the highest
// that it can see, its own first, in the unified hierarchy (controller empty) or the
// v1 hierarchy of controller.
std::vector<std::string> group_and_ancestors(const std::string& proc_cgroup, const std::string& mountinfo,
                                             const char* controller)
{
    std::vector<std::string> folders;
    const std::string path = cgroup_path(proc_cgroup, controller);
    std::string top;
    std::string folder = path.empty() ? path : cgroup_folder(mountinfo, controller, path, &top);
    while (!folder.empty()) {
        folders.push_back(folder);
        if (folder.size() <= top.size())
            break;
        folder.resize(folder.rfind('/'));
    }
    return folders;
}

// The room under a group's limit, as group_memory_room counts it.
MemoryBound group_room(const GroupMemoryLimit& g, uint64_t wanted, const FileReader& read)
{
    const std::string usage_file = g.folder + (g.v1 ? "/memory.usage_in_bytes" : "/memory.current");
    const uint64_t usage = cgroup_limit_bytes(read.text(read.context, usage_file));
    if (usage == NO_LIMIT)
        return {NO_LIMIT, NO_LIMIT, MemorySource::none};
    uint64_t room = g.limit - std::min(g.limit, usage);
    if (wanted > room) {
        const std::string stat = read.text(read.context, g.folder + "/memory.stat");
        const uint64_t cache = stat_field(stat, g.v1 ? "total_cache" : "file");
        const uint64_t shared = stat_field(stat, g.v1 ? "total_shmem" : "shmem");
        room = std::min(g.limit, room + (cache - std::min(cache, shared)));
    }
    return {room, g.limit, MemorySource::cgroup};
}

}  // namespace

GroupLimits group_limits(const FileReader& read)
{
    GroupLimits g{{}, 0};
    const auto file = [&](const std::string& path) { return read.text(read.context, path); };
    const std::string proc_cgroup = file("/proc/self/cgroup"), mountinfo = file("/proc/self/mountinfo");
    const auto take_quota = [&](int32_t processors) {
        if (processors > 0 && (g.cpu_quota == 0 || processors < g.cpu_quota))
            g.cpu_quota = processors;
    };
    for (const std::string& folder : group_and_ancestors(proc_cgroup, mountinfo, "")) {
        const uint64_t limit = cgroup_limit_bytes(file(folder + "/memory.max"));
        if (limit != NO_LIMIT)
            g.memory.push_back({folder, limit, false});
        take_quota(cpu_max_processors(file(folder + "/cpu.max")));
    }
    for (const std::string& folder : group_and_ancestors(proc_cgroup, mountinfo, "memory")) {
        const uint64_t limit = cgroup_limit_bytes(file(folder + "/memory.limit_in_bytes"));
        if (limit != NO_LIMIT)
            g.memory.push_back({folder, limit, true});
    }
    for (const std::string& folder : group_and_ancestors(proc_cgroup, mountinfo, "cpu"))
        take_quota(quota_processors(file(folder + "/cpu.cfs_quota_us"), file(folder + "/cpu.cfs_period_us")));
    return g;
}

MemoryBound group_memory_room(const std::vector<GroupMemoryLimit>& groups, uint64_t wanted, const FileReader& read)
{
    MemoryBound bound{NO_LIMIT, NO_LIMIT, MemorySource::none};
    for (const GroupMemoryLimit& g : groups) {
        const MemoryBound room = group_room(g, wanted, read);
        if (room.room < bound.room)
            bound = room;
    }
    return bound;
}

#if defined(__linux__)

namespace {

// The whole of a small file of /proc or /sys, read with plain system calls (these
// files are generated on every read, so there is nothing to gain from buffering).
std::string file_text(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// The limits themselves, read every LIMITS_REREAD at most: a control group's files take
// 10 to 60 microseconds each to read and a system call about one, and the limits of a
// running process seldom change.
struct Limits {
    GroupLimits groups;
    uint64_t address_space, data_segment;  // RLIMIT_AS and RLIMIT_DATA, NO_LIMIT: none
};
constexpr std::chrono::seconds LIMITS_REREAD{2};

uint64_t resource_limit(int resource)
{
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return NO_LIMIT;
    return static_cast<uint64_t>(limit.rlim_cur);
}

std::string system_file_text(void*, const std::string& path)
{
    return file_text(path);
}
const FileReader SYSTEM_FILES{system_file_text, nullptr};

Limits read_limits()
{
    return {group_limits(SYSTEM_FILES), resource_limit(RLIMIT_AS), resource_limit(RLIMIT_DATA)};
}

Limits limits()
{
    static std::mutex mutex;
    static Limits cached;
    static std::chrono::steady_clock::time_point read_at;
    static bool read_once = false;
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!read_once || now - read_at >= LIMITS_REREAD) {
        cached = read_limits();
        read_at = now;
        read_once = true;
    }
    return cached;
}

// The machine's memory is MemAvailable: what new allocations can take without
// swapping, other processes' memory left out and the cache that can be dropped
// counted in.  MemTotal would accept fits that can only run by swapping or by the
// kernel's killing a process; swap is not counted for the same reason.  Half the free
// memory (one system call) answers for needs below it, without reading the file.
MemoryBound machine_room(uint64_t wanted)
{
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return {NO_LIMIT, NO_LIMIT, MemorySource::none};
    const uint64_t total = saturated_product(info.totalram, info.mem_unit);
    const uint64_t free_half = saturated_product(info.freeram, info.mem_unit) / 2;
    if (wanted <= free_half)
        return {free_half, total, MemorySource::physical};
    uint64_t available = kib_field_bytes(file_text("/proc/meminfo"), "MemAvailable");
    if (available == NO_LIMIT)
        available = saturated_product(info.freeram + info.bufferram, info.mem_unit);
    return {available, total, MemorySource::physical};
}

// The room under the limits on mappings, less what the process maps already; the
// status file is read only when a limit is set.
MemoryBound mapping_room(const Limits& limits)
{
    MemoryBound bound{NO_LIMIT, NO_LIMIT, MemorySource::none};
    if (limits.address_space == NO_LIMIT && limits.data_segment == NO_LIMIT)
        return bound;
    const std::string status = file_text("/proc/self/status");
    const auto take = [&](uint64_t limit, const char* field, MemorySource source) {
        const uint64_t mapped = kib_field_bytes(status, field);
        if (limit != NO_LIMIT && mapped != NO_LIMIT && limit - std::min(limit, mapped) < bound.room)
            bound = {limit - std::min(limit, mapped), limit, source};
    };
    take(limits.address_space, "VmSize", MemorySource::address_space);
    take(limits.data_segment, "VmData", MemorySource::data_segment);
    return bound;
}

MemoryBound touched_room(const Limits& limits, uint64_t wanted)
{
    const MemoryBound machine = machine_room(wanted);
    const MemoryBound groups = group_memory_room(limits.groups.memory, wanted, SYSTEM_FILES);
    return groups.room < machine.room ? groups : machine;
}

}  // namespace

MemoryRoom memory_room()
{
    const Limits l = limits();
    return {touched_room(l, NO_LIMIT), mapping_room(l)};
}

MemoryBound exceeded_bound(uint64_t touched, uint64_t mapped)
{
    const Limits l = limits();
    const MemoryBound space = mapping_room(l);
    if (mapped > space.room)
        return space;
    const MemoryBound memory = touched_room(l, touched);
    if (touched > memory.room)
        return memory;
    return {NO_LIMIT, NO_LIMIT, MemorySource::none};
}

int32_t cpu_quota_processors()
{
    return limits().groups.cpu_quota;
}

bool machine_saturated()
{
    const int32_t runnable = loadavg_runnable(file_text("/proc/loadavg"));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return runnable >= 1 && online >= 1 && runnable - 1 >= online;
}

uint64_t last_level_cache_bytes()
{
    static const uint64_t bytes = [] {
        if (const uint64_t* asked = cache_bytes_asked())
            return *asked;
        for (const int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
            const long size = sysconf(name);
            if (size > 0)
                return static_cast<uint64_t>(size);
        }
        return DEFAULT_CACHE_BYTES;
    }();
    return bytes;
}

#else

uint64_t last_level_cache_bytes()
{
    static const uint64_t bytes = cache_bytes_asked() != nullptr ? *cache_bytes_asked() : DEFAULT_CACHE_BYTES;
    return bytes;
}

MemoryRoom memory_room()
{
    return {{NO_LIMIT, NO_LIMIT, MemorySource::none}, {NO_LIMIT, NO_LIMIT, MemorySource::none}};
}

MemoryBound exceeded_bound(uint64_t, uint64_t)
{
    return {NO_LIMIT, NO_LIMIT, MemorySource::none};
}

int32_t cpu_quota_processors()
{
    return 0;
}

bool machine_saturated()
{
    return false;
}

#endif
