// What the machine and the process's confinement let it have: memory it may still
// take, processors it may keep busy, and the size of its caches.  Read from the
// system's own files (Linux: /proc and the control groups of the process); the parsers
// take the files' text and the readers of the control groups a way to read files, so
// that both are tested on fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t NO_LIMIT = UINT64_MAX;

// Where a memory limit comes from.
enum class MemorySource { none, physical, cgroup, address_space, data_segment };
const char* memory_source_name(MemorySource source);

// One bound on the memory a process may still take: `room` bytes under a limit of
// `limit` bytes (room: the limit less what is already taken).
struct MemoryBound {
    uint64_t room;
    uint64_t limit;
    MemorySource source;  // none: no bound known, room and limit NO_LIMIT
};

// The memory a process may still take, in the two senses that can end an allocation:
// memory it touches (the machine's available memory, its control group's limit) and
// address space it maps (RLIMIT_AS, and RLIMIT_DATA for private writable mappings).
struct MemoryRoom {
    MemoryBound touched;
    MemoryBound mapped;
};
MemoryRoom memory_room();

// The first bound that a need of `touched` bytes touched and `mapped` bytes mapped
// exceeds, source none when it fits all.  Where the need is far below the free memory
// and no limit is set, this is one system call without a file read.
MemoryBound exceeded_bound(uint64_t touched, uint64_t mapped);

// The processors the process's control group lets it keep busy (cpu.max, or
// cpu.cfs_quota_us / cpu.cfs_period_us, the least along its ancestors), rounded up;
// 0 when no quota is set or none is known.  The limits themselves (the control
// groups', RLIMIT_AS and RLIMIT_DATA) are read again at most every two seconds.
int32_t cpu_quota_processors();

// Whether every processor of the machine has a thread of others to run: the threads
// running or ready to run (/proc/loadavg), less the calling one, at least as many as
// the processors online.  False where it is not known.  The count is the machine's, not
// the control group's: where the scheduler shares the processors out by group (users'
// slices with the cpu controller), a group's threads could still get more than one
// processor's time on a saturated machine.
bool machine_saturated();

// The bytes of the processor's largest cache (the third level, else the second), as
// the C library reports them; DEFAULT_CACHE_BYTES where it reports none.  The
// environment variable SKM_CACHE_BYTES, read once, sets it instead: for tests of the
// paths that depend on it (SKM_CACHE_BYTES=0: every block beyond the caches).
constexpr uint64_t DEFAULT_CACHE_BYTES = 32u << 20;
uint64_t last_level_cache_bytes();

// Parsers of the files, for the readers above and their tests.

// The threads running or ready to run from /proc/loadavg text ("0.52 0.61 0.70 3/812
// 12345": 3); -1 for a text that does not hold them.
int32_t loadavg_runnable(const std::string& text);

// The value of `key` in /proc/meminfo or /proc/self/status text ("MemAvailable:
// 123 kB"), in bytes; NO_LIMIT when the key is missing.
uint64_t kib_field_bytes(const std::string& text, const char* key);

// The value of `key` in a memory.stat text ("file 4096"); 0 when missing.
uint64_t stat_field(const std::string& text, const char* key);

// A limit file of a control group: a number of bytes, or "max" (v2) or a value at or
// above 2^62 (v1's "unlimited") for none, NO_LIMIT then and for an unreadable text.
uint64_t cgroup_limit_bytes(const std::string& text);

// CPUs of a quota, rounded up: quota and period in microseconds.  0 for no quota
// (a quota of "max" or a negative one, v1's -1) and for a text that is not a quota.
int32_t quota_processors(const std::string& quota, const std::string& period);
// The same for cpu.max text, "QUOTA PERIOD" or "max PERIOD".
int32_t cpu_max_processors(const std::string& text);

// The control group path of the process from /proc/self/cgroup text: the unified
// hierarchy's ("0::/path") when controller is empty, else that of the v1 hierarchy
// whose controller list names controller; empty when there is none.
std::string cgroup_path(const std::string& proc_cgroup, const char* controller);

// The folder that holds a control group's files, from /proc/self/mountinfo text: the
// mount point of the unified hierarchy (controller empty) or of the v1 hierarchy of
// that controller, joined with path less the mount's own root; empty when it is not
// mounted or the mount does not show the group.  mount_point (unless null) receives the
// mount point, the folder of the highest group that the process can see.
std::string cgroup_folder(const std::string& mountinfo, const char* controller, const std::string& path,
                          std::string* mount_point = nullptr);

// A way to read a file: its whole text by its path, "" where it cannot be read.  The
// system's own files for this process's limits; a tree of fixtures in tests.
struct FileReader {
    std::string (*text)(void* context, const std::string& path);
    void* context;
};

// A memory limit of the process's control group or of an ancestor, in the folder of the
// group's files.
struct GroupMemoryLimit {
    std::string folder;
    uint64_t limit;
    bool v1;
};

// What the process's control groups allow, read through `read` from /proc/self/cgroup,
// /proc/self/mountinfo and the files of the process's group and of every ancestor that
// the mounts show, in the unified hierarchy and in v1's memory and cpu hierarchies:
// every memory limit set along them, and the processors of the least CPU quota.
struct GroupLimits {
    std::vector<GroupMemoryLimit> memory;
    int32_t cpu_quota;  // 0: none
};
GroupLimits group_limits(const FileReader& read);

// The least room under the memory limits of `groups` for a need of `wanted` bytes: a
// limit less what its group holds, the page cache that the group could drop (its files
// less shared memory) counting as room, read only where `wanted` exceeds the room
// without it.  Source none, room and limit NO_LIMIT, without a group whose usage reads.
MemoryBound group_memory_room(const std::vector<GroupMemoryLimit>& groups, uint64_t wanted, const FileReader& read);
