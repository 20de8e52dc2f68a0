// The CPUs a process may use: its affinity mask and its control groups' CPU quotas, read from fixture trees
// of the system's files laid out as cgroup v2 and cgroup v1 systems lay them out.
#include "syskit/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "orvex_test/one_cpu.hpp"
#include "orvex_test/temp_folder.hpp"

namespace {

TEST(SyskitProcessors, QuotaTextsGiveCpus) {
  struct Case {
    const char* text;
    std::optional<double> cpus;
  };
  const Case cpu_max[] = {{"50000 100000\n", 0.5},      {"max 100000\n", std::nullopt},
                          {"150000 100000", 1.5},       {"200000 50000\n", 4.0},
                          {"", std::nullopt},           {"max", std::nullopt},
                          {"abc 100000", std::nullopt}, {"-5 100000", std::nullopt}};
  for (const Case& c : cpu_max) EXPECT_EQ(syskit::cpu_max_quota(c.text), c.cpus) << '"' << c.text << '"';
  EXPECT_EQ(syskit::cfs_quota("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(syskit::cfs_quota("250000\n", "100000\n"), 2.5);
  EXPECT_EQ(syskit::cfs_quota("50000", "100000"), 0.5);
  EXPECT_EQ(syskit::cfs_quota("50000", "0"), std::nullopt);
  EXPECT_EQ(syskit::cfs_quota("", "100000"), std::nullopt);
}

// A system root with this process's group `group` of the unified hierarchy mounted at /sys/fs/cgroup.
class CgroupTree : public testing::Test {
 protected:
  orvex_test::TempFolder root{"cgroup"};
  void unified(const std::string& group) {
    put("proc/self/cgroup", "0::" + group + "\n");
    put("proc/self/mountinfo",
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime - cgroup2 cgroup2 rw,nsdelegate\n");
  }
  void put(const std::string& file, const std::string& text) {
    std::filesystem::create_directories((root / file).parent_path());
    root.write(file, text);
  }
};

TEST_F(CgroupTree, UnifiedQuotaIsRoundedUp) {
  unified("/user.slice/job.scope");
  put("sys/fs/cgroup/user.slice/job.scope/cpu.max", "50000 100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), 1);
  put("sys/fs/cgroup/user.slice/job.scope/cpu.max", "250000 100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), 3);
  put("sys/fs/cgroup/user.slice/job.scope/cpu.max", "max 100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), std::nullopt);
}

// A quota set on a group above the process's limits it as well: the lowest of them counts.
TEST_F(CgroupTree, AQuotaAboveTheGroupCounts) {
  unified("/user.slice/job.scope");
  put("sys/fs/cgroup/user.slice/job.scope/cpu.max", "max 100000\n");
  put("sys/fs/cgroup/user.slice/cpu.max", "200000 100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), 2);
  put("sys/fs/cgroup/user.slice/job.scope/cpu.max", "100000 100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), 1);
}

TEST_F(CgroupTree, NoFilesNoQuota) {
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), std::nullopt);
  unified("/");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), std::nullopt);
}

// cgroup v1 beside the unified hierarchy, as a container sees it: the cpu controller's mount shows only the
// container's part of the hierarchy (/docker), below which the process's group lies.
TEST_F(CgroupTree, VersionOneQuotaOfAContainer) {
  put("proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n");
  put("proc/self/mountinfo",
      "31 22 0:27 / /sys/fs/cgroup ro,nosuid - tmpfs tmpfs ro,mode=755\n"
      "32 31 0:28 /docker /sys/fs/cgroup/cpu,cpuacct rw,nosuid master:12 - cgroup cgroup rw,cpu,cpuacct\n"
      "33 31 0:29 /docker /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n");
  put("sys/fs/cgroup/cpu,cpuacct/abc/cpu.cfs_quota_us", "150000\n");
  put("sys/fs/cgroup/cpu,cpuacct/abc/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), 2);
  put("sys/fs/cgroup/cpu,cpuacct/abc/cpu.cfs_quota_us", "-1\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), std::nullopt);
  // The memory controller's files say nothing of CPUs.
  put("sys/fs/cgroup/memory/abc/cpu.cfs_quota_us", "50000\n");
  put("sys/fs/cgroup/memory/abc/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), std::nullopt);
}

// The mount table writes a blank in a path as \040.
TEST_F(CgroupTree, EscapedMountPath) {
  put("proc/self/cgroup", "0::/job\n");
  put("proc/self/mountinfo", "30 1 0:26 / /sys/fs/cgroup\\040v2 rw - cgroup2 cgroup2 rw\n");
  put("sys/fs/cgroup v2/job/cpu.max", "75000 100000\n");
  EXPECT_EQ(syskit::cgroup_cpu_limit(root.path()), 1);
}

TEST(SyskitProcessors, RunnableTasksFromTheLoadLine) {
  orvex_test::TempFolder root("loadavg");
  EXPECT_EQ(syskit::runnable_tasks(root.path()), std::nullopt);
  std::filesystem::create_directories(root / "proc");
  root.write("proc/loadavg", "0.50 0.42 0.38 3/512 12345\n");
  EXPECT_EQ(syskit::runnable_tasks(root.path()), 3);
  root.write("proc/loadavg", "garbage\n");
  EXPECT_EQ(syskit::runnable_tasks(root.path()), std::nullopt);
  const auto here = syskit::runnable_tasks();
  ASSERT_TRUE(here.has_value());
  EXPECT_GE(*here, 1);  // this thread runs
}

// A process bound to one CPU (taskset, a batch system) may use one, whatever the machine has.
TEST(SyskitProcessors, OneCpuAffinityGivesOne) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_GE(syskit::usable_cpus(), 1);
  EXPECT_LE(syskit::usable_cpus(), std::max(CPU_COUNT(&mask), 1));
  EXPECT_LE(syskit::usable_cpus(), syskit::online_cpus());
  const orvex_test::OnOneCpu one;
  ASSERT_TRUE(one.bound());
  EXPECT_EQ(syskit::affinity_cpus(), 1);
  EXPECT_EQ(syskit::usable_cpus(), 1);
}

}  // namespace
