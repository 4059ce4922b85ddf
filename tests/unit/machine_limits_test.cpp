// The readers of the system's limits, on fixtures of the files they read.
#include <gtest/gtest.h>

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

}  // namespace
