// The readers of the system's limits, on fixtures of the files they read.
#include <gtest/gtest.h>

#include <map>

#include "machine_limits.h"

namespace {

TEST(MachineLimits, ReadsTheFieldsOfMeminfoAndStatus)
{
    const std::string meminfo = "MemTotal:       24681152 kB\nMemFree:        22000000 kB\n"
                                "MemAvailable:   23456789 kB\nBuffers:           1234 kB\n";
    EXPECT_EQ(kib_field_bytes(meminfo, "MemAvailable"), 23456789ull * 1024);
    EXPECT_EQ(kib_field_bytes(meminfo, "MemTotal"), 24681152ull * 1024);
    EXPECT_EQ(kib_field_bytes(meminfo, "Mem"), NO_LIMIT);  // a prefix of a key is no key
    EXPECT_EQ(kib_field_bytes(meminfo, "SwapFree"), NO_LIMIT);
    const std::string status = "Name:\toctave-cli\nVmPeak:\t 2301000 kB\nVmSize:\t 2219300 kB\nVmData:\t  912000 kB\n";
    EXPECT_EQ(kib_field_bytes(status, "VmSize"), 2219300ull * 1024);
    EXPECT_EQ(kib_field_bytes(status, "VmData"), 912000ull * 1024);
    EXPECT_EQ(kib_field_bytes("VmSize:\t 99999999999999999999 kB\n", "VmSize"), NO_LIMIT);  // overflows
}

TEST(MachineLimits, ReadsTheRunnableThreadsOfLoadavg)
{
    struct Case {
        const char* text;
        int32_t runnable;
    };
    const Case cases[] = {
        {"0.52 0.61 0.70 3/812 12345\n", 3},
        {"15.02 14.80 9.13 17/1024 999\n", 17},
        {"0.00 0.00 0.00 1/90 5", 1},
        {"0.52 0.61 0.70 812 12345\n", -1},  // no slash: not the runnable count
        {"0.52 0.61 0.70\n", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadavg_runnable(c.text), c.runnable) << c.text;
}

TEST(MachineLimits, ReadsMemoryLimitsAndStatistics)
{
    struct Case {
        const char* text;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"5368709120\n", 5368709120ull},   // v2 memory.max, v1 memory.limit_in_bytes
        {"max\n", NO_LIMIT},               // v2: none
        {"9223372036854771712\n", NO_LIMIT},  // v1: none
        {"", NO_LIMIT},
        {"-1\n", NO_LIMIT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cgroup_limit_bytes(c.text), c.bytes) << c.text;
    const std::string v2_stat = "anon 1000\nfile 40960\nkernel 5\nshmem 4096\nfile_mapped 12\n";
    EXPECT_EQ(stat_field(v2_stat, "file"), 40960u);  // not file_mapped
    EXPECT_EQ(stat_field(v2_stat, "shmem"), 4096u);
    EXPECT_EQ(stat_field("cache 14569472\nshmem 1\ntotal_cache 793219072\ntotal_shmem 13950976\n", "total_cache"),
              793219072u);
    EXPECT_EQ(stat_field(v2_stat, "inactive_file"), 0u);
}

TEST(MachineLimits, ReadsCpuQuotas)
{
    struct Case {
        const char* cpu_max;
        int32_t processors;
    };
    const Case cases[] = {
        {"max 100000\n", 0}, {"400000 100000\n", 4}, {"150000 100000\n", 2}, {"50000 100000\n", 1},
        {"100000 100000", 1}, {"", 0}, {"garbage", 0}, {"0 100000\n", 0}, {"100000 0\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpu_max_processors(c.cpu_max), c.processors) << c.cpu_max;
    EXPECT_EQ(quota_processors("-1\n", "100000\n"), 0);  // v1: none
    EXPECT_EQ(quota_processors("250000\n", "100000\n"), 3);
}

// Fixtures of a hybrid machine (v1 controllers beside a unified hierarchy) and of a
// container whose mounts show only its own part of the hierarchy.
const char HYBRID_CGROUP[] =
    "9:name=systemd:/\n8:pids:/\n4:memory:/jobs/a1\n2:cpu,cpuacct:/jobs/a1\n1:cpuset:/\n0::/user.slice/u.scope\n";
const char HYBRID_MOUNTS[] =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char CONTAINER_MOUNTS[] = "1 0 0:5 / / rw - overlay overlay rw\n"
                                "40 1 0:39 /kubepods/pod7 /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n";

TEST(MachineLimits, FindsTheFoldersOfTheProcesssControlGroups)
{
    EXPECT_EQ(cgroup_path(HYBRID_CGROUP, ""), "/user.slice/u.scope");
    EXPECT_EQ(cgroup_path(HYBRID_CGROUP, "memory"), "/jobs/a1");
    EXPECT_EQ(cgroup_path(HYBRID_CGROUP, "cpu"), "/jobs/a1");  // one of a list
    EXPECT_EQ(cgroup_path(HYBRID_CGROUP, "cpuacct"), "/jobs/a1");
    EXPECT_EQ(cgroup_path(HYBRID_CGROUP, "blkio"), "");
    EXPECT_EQ(cgroup_path("0::/\n", "memory"), "");

    std::string top;
    EXPECT_EQ(cgroup_folder(HYBRID_MOUNTS, "memory", "/jobs/a1", &top), "/sys/fs/cgroup/memory/jobs/a1");
    EXPECT_EQ(top, "/sys/fs/cgroup/memory");
    EXPECT_EQ(cgroup_folder(HYBRID_MOUNTS, "cpu", "/jobs/a1"), "/sys/fs/cgroup/cpu,cpuacct/jobs/a1");
    EXPECT_EQ(cgroup_folder(HYBRID_MOUNTS, "", "/user.slice/u.scope"), "/sys/fs/cgroup/unified/user.slice/u.scope");
    EXPECT_EQ(cgroup_folder(HYBRID_MOUNTS, "", "/"), "/sys/fs/cgroup/unified");
    EXPECT_EQ(cgroup_folder(HYBRID_MOUNTS, "pids", "/"), "");  // not mounted
    // A mount of part of the hierarchy shows the groups below its root, and no other.
    EXPECT_EQ(cgroup_folder(CONTAINER_MOUNTS, "", "/kubepods/pod7/c1", &top), "/sys/fs/cgroup/c1");
    EXPECT_EQ(top, "/sys/fs/cgroup");
    EXPECT_EQ(cgroup_folder(CONTAINER_MOUNTS, "", "/kubepods/pod7"), "/sys/fs/cgroup");
    EXPECT_EQ(cgroup_folder(CONTAINER_MOUNTS, "", "/kubepods/pod70"), "");
}

// A tree of fixture files by path, read as the system's would be; any other path reads
// as no file.
using Tree = std::map<std::string, std::string>;

std::string tree_text(void* tree, const std::string& path)
{
    const Tree& files = *static_cast<const Tree*>(tree);
    const auto found = files.find(path);
    return found == files.end() ? "" : found->second;
}

FileReader reader_of(Tree& files)
{
    return {tree_text, &files};
}

const char V2_MOUNT[] = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// A hybrid machine whose v1 cpuset hierarchy is listed, and mounted, before cpu.
const char CPUSET_FIRST_CGROUP[] =
    "12:cpuset:/\n11:memory:/jobs/a1\n4:cpu,cpuacct:/jobs/a1/t2\n1:name=systemd:/\n0::/user.slice/u.scope\n";
const char CPUSET_FIRST_MOUNTS[] =
    "32 23 0:29 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime shared:12 - cgroup cgroup rw,cpuset\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char V1_CPU[] = "/sys/fs/cgroup/cpu,cpuacct";
const char V1_CPUSET[] = "/sys/fs/cgroup/cpuset";

// The quotas and memory limits along a group's ancestors, through fixture trees of
// /proc and /sys/fs/cgroup: the least quota wherever it lies, every memory limit in
// order from the process's own group up, and nothing of a hierarchy the process is not
// in, of a controller whose name begins another's, or of groups above a mount.
TEST(ControlGroups, TheLeastQuotaAndEveryMemoryLimitAlongTheAncestors)
{
    const std::string v2 = "/sys/fs/cgroup";
    const std::string v1_cpu = V1_CPU;
    const std::string quota = "/cpu.cfs_quota_us", period = "/cpu.cfs_period_us";
    struct Case {
        const char* name;
        std::string proc_cgroup, mountinfo;
        Tree files;
        int32_t cpu_quota;
        std::vector<std::pair<std::string, uint64_t>> v2_memory, v1_memory;  // folder, limit
    };
    const Case cases[] = {
        {"v2, the least quota in the middle", "0::/a/b/c\n", V2_MOUNT,
         {{v2 + "/a/b/c/cpu.max", "800000 100000\n"}, {v2 + "/a/b/cpu.max", "200000 100000\n"},
          {v2 + "/a/cpu.max", "400000 100000\n"}},
         2, {}, {}},
        {"v2, the least quota at the process's own group", "0::/a/b/c\n", V2_MOUNT,
         {{v2 + "/a/b/c/cpu.max", "150000 100000\n"}, {v2 + "/a/b/cpu.max", "max 100000\n"},
          {v2 + "/a/cpu.max", "800000 100000\n"}},
         2, {}, {}},
        {"v2, the least quota at the top", "0::/a/b/c\n", V2_MOUNT,
         {{v2 + "/a/b/c/cpu.max", "max 100000\n"}, {v2 + "/a/b/cpu.max", "800000 100000\n"},
          {v2 + "/a/cpu.max", "300000 100000\n"}, {v2 + "/a/memory.max", "8589934592\n"},
          {v2 + "/a/b/memory.max", "4294967296\n"}, {v2 + "/a/b/c/memory.max", "max\n"}},
         3, {{v2 + "/a/b", 4294967296}, {v2 + "/a", 8589934592}}, {}},
        {"v2, no quota anywhere", "0::/a/b\n", V2_MOUNT,
         {{v2 + "/a/b/cpu.max", "max 100000\n"}, {v2 + "/a/memory.max", "max\n"}}, 0, {}, {}},
        // cpu,cpuacct quotas, the least above the process's group; the v2 group's quota is
        // larger.  The cpuset files hold what a hierarchy matched by a prefix of its name
        // would read.
        {"hybrid, cpuset before cpu,cpuacct", CPUSET_FIRST_CGROUP, CPUSET_FIRST_MOUNTS,
         {{v1_cpu + "/jobs/a1/t2" + quota, "300000\n"}, {v1_cpu + "/jobs/a1/t2" + period, "100000\n"},
          {v1_cpu + "/jobs/a1" + quota, "150000\n"}, {v1_cpu + "/jobs/a1" + period, "100000\n"},
          {v1_cpu + "/jobs" + quota, "-1\n"}, {v1_cpu + "/jobs" + period, "100000\n"},
          {v1_cpu + quota, "-1\n"}, {v1_cpu + period, "100000\n"},
          {std::string(V1_CPUSET) + quota, "100000\n"}, {std::string(V1_CPUSET) + period, "100000\n"},
          {std::string(V1_CPUSET) + "/jobs/a1/t2" + quota, "100000\n"},
          {std::string(V1_CPUSET) + "/jobs/a1/t2" + period, "100000\n"},
          {v2 + "/unified/user.slice/cpu.max", "600000 100000\n"},
          {v2 + "/memory/jobs/a1/memory.limit_in_bytes", "2147483648\n"},
          {v2 + "/memory/jobs/memory.limit_in_bytes", "9223372036854771712\n"},
          {v2 + "/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {v2 + "/unified/user.slice/memory.max", "6442450944\n"}},
         2, {{v2 + "/unified/user.slice", 6442450944}}, {{v2 + "/memory/jobs/a1", 2147483648}}},
        {"hybrid, the v2 quota the least", CPUSET_FIRST_CGROUP, CPUSET_FIRST_MOUNTS,
         {{v1_cpu + "/jobs/a1/t2" + quota, "300000\n"}, {v1_cpu + "/jobs/a1/t2" + period, "100000\n"},
          {v2 + "/unified/user.slice/u.scope/cpu.max", "100000 100000\n"}},
         1, {}, {}},
        // A container's mount of its part of the hierarchy: its own group and the pod's,
        // whose files the mount's top folder holds, and nothing above.
        {"container", "0::/kubepods/pod7/c1\n", CONTAINER_MOUNTS,
         {{v2 + "/c1/cpu.max", "max 100000\n"}, {v2 + "/cpu.max", "200000 100000\n"},
          {v2 + "/c1/memory.max", "1073741824\n"}, {v2 + "/memory.max", "2147483648\n"},
          {"/sys/fs/cpu.max", "100000 100000\n"}},
         2, {{v2 + "/c1", 1073741824}, {v2, 2147483648}}, {}},
        {"container, a group outside the mount", "0::/kubepods/pod70\n", CONTAINER_MOUNTS,
         {{v2 + "/cpu.max", "200000 100000\n"}, {v2 + "/memory.max", "2147483648\n"}}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        Tree files = c.files;
        files["/proc/self/cgroup"] = c.proc_cgroup;
        files["/proc/self/mountinfo"] = c.mountinfo;
        const GroupLimits got = group_limits(reader_of(files));
        EXPECT_EQ(got.cpu_quota, c.cpu_quota) << c.name;
        std::vector<std::pair<std::string, uint64_t>> v2_memory, v1_memory;
        for (const GroupMemoryLimit& m : got.memory)
            (m.v1 ? v1_memory : v2_memory).emplace_back(m.folder, m.limit);
        EXPECT_EQ(v2_memory, c.v2_memory) << c.name;
        EXPECT_EQ(v1_memory, c.v1_memory) << c.name;
    }
}

// The room under limits along the ancestors is the least of their rooms, each limit
// less its group's usage, with the cache that the group could drop where the need
// goes beyond it.
TEST(ControlGroups, TheRoomIsTheLeastAlongTheAncestors)
{
    const uint64_t GB = 1000000000;
    const std::vector<GroupMemoryLimit> groups = {
        {"/g/b", 4 * GB, false}, {"/g", 8 * GB, false}, {"/v1/a1", 2 * GB, true}};
    Tree files = {{"/g/b/memory.current", "3000000000\n"},
                  {"/g/b/memory.stat", "anon 2000000000\nfile 900000000\nshmem 100000000\n"},
                  {"/g/memory.current", "3500000000\n"},
                  {"/v1/a1/memory.usage_in_bytes", "1500000000\n"},
                  {"/v1/a1/memory.stat", "cache 1\ntotal_cache 800000000\ntotal_shmem 100000000\n"}};
    struct Case {
        uint64_t wanted, room, limit;
    };
    const Case cases[] = {
        {1, GB / 2, 2 * GB},                // the v1 group's, the last listed
        {GB, GB, 4 * GB},                   // v1's cache makes its room 1.2 GB: the v2 group's 1 GB is less
        {3 * GB / 2, 12 * GB / 10, 2 * GB}, // both drop cache: 1.8 GB under 4 GB, 1.2 GB under 2 GB
        {NO_LIMIT, 12 * GB / 10, 2 * GB},
    };
    for (const Case& c : cases) {
        const MemoryBound got = group_memory_room(groups, c.wanted, reader_of(files));
        EXPECT_EQ(got.room, c.room) << c.wanted;
        EXPECT_EQ(got.limit, c.limit) << c.wanted;
        EXPECT_EQ(got.source, MemorySource::cgroup) << c.wanted;
    }
    // A group whose usage does not read bounds nothing.
    Tree none;
    EXPECT_EQ(group_memory_room(groups, 1, reader_of(none)).source, MemorySource::none);
    EXPECT_EQ(group_memory_room({}, 1, reader_of(files)).room, NO_LIMIT);
}

}  // namespace
