// Processor facts: the CPUs this process may use and how busy the machine is, for the thread counts of
// parallel work.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace syskit {

// The CPUs this process may run on: those of its affinity mask (taskset, a batch system's binding), no
// more than its control group's CPU quota allows (a container's CPU limit, a service's CPUQuota), a
// fraction of a CPU counted as a whole one; at least 1.
int usable_cpus();
// The CPUs of the affinity mask alone; at least 1.
int affinity_cpus();

// The CPUs the quotas of this process's control groups allow, the lowest of its group and the groups
// above it, rounded up; nullopt where none sets a quota. `root` is the folder that proc/ and sys/ are
// read under: "/" but in tests.
std::optional<int> cgroup_cpu_limit(const std::filesystem::path& root = "/");

// A quota as CPUs, from cgroup v2's cpu.max ("50000 100000": 0.5; "max 100000": none) or cgroup v1's
// cpu.cfs_quota_us and cpu.cfs_period_us ("-1": none); nullopt for no quota and for text that is none.
std::optional<double> cpu_max_quota(std::string_view cpu_max);
std::optional<double> cfs_quota(std::string_view quota_us, std::string_view period_us);

// The tasks of the whole machine running or waiting for a CPU at this moment, the calling thread among
// them, as the scheduler counts them (/proc/loadavg); nullopt where the system does not say.
std::optional<int> runnable_tasks(const std::filesystem::path& root = "/");

// The CPUs of the machine that are online, whatever this process may use; at least 1.
int online_cpus();

}  // namespace syskit
