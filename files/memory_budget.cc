// SPDX-License-Identifier: MIT
#include "files/memory_budget.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "files/error_report.h"
#include "files/recent_readings.h"

namespace hexloom {
namespace {

// Limits at or above this mean "no limit" (v1 writes a page-rounded 2^63).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

std::optional<std::uint64_t> ReadNumber(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return std::nullopt;
  try {
    return std::stoull(word);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The value of `key` in a file of "key value" lines (memory.stat, meminfo).
std::optional<std::uint64_t> ReadField(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    std::uint64_t value = 0;
    if (words >> name >> value && (name == key || name == key + ":")) return value;
  }
  return std::nullopt;
}

struct Hierarchy {
  bool v2 = false;
  std::string directory;  // the process's cgroup, as a path below the root
  std::string top;        // the mount point: the walk stops there
};

// The memory cgroups of the process: the v2 one and the v1 memory one, as
// far as this mount namespace shows them.
std::vector<Hierarchy> MemoryHierarchies(const std::string& root) {
  struct Membership {
    bool v2;
    std::string path;
  };
  std::vector<Membership> memberships;
  {
    std::ifstream in(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::string path = line.substr(second + 1);
      if (controllers.empty()) {
        memberships.push_back({true, path});
      } else {
        std::istringstream list(controllers);
        std::string controller;
        while (std::getline(list, controller, ',')) {
          if (controller == "memory") memberships.push_back({false, path});
        }
      }
    }
  }
  std::vector<Hierarchy> hierarchies;
  std::ifstream in(root + "/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER_OPTIONS
    std::istringstream words(line);
    std::string id, parent, device, mount_root, mount_point, word;
    words >> id >> parent >> device >> mount_root >> mount_point;
    while (words >> word && word != "-") {
    }
    std::string type, source, options;
    words >> type >> source >> options;
    const bool v2 = type == "cgroup2";
    if (!v2 && (type != "cgroup" || ("," + options + ",").find(",memory,") == std::string::npos)) {
      continue;
    }
    for (const Membership& member : memberships) {
      if (member.v2 != v2) continue;
      // The cgroup's path is from the hierarchy's root; the mount shows the
      // part below `mount_root`.
      std::string below = member.path;
      if (mount_root != "/") {
        if (below.compare(0, mount_root.size(), mount_root) != 0) continue;
        below = below.substr(mount_root.size());
      }
      std::string directory = root;
      directory.append(mount_point).append(below);
      while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
      hierarchies.push_back({v2, directory, root + mount_point});
    }
  }
  return hierarchies;
}

// What the cgroup at `directory` has left before its limit, or none.
std::optional<std::uint64_t> Headroom(const Hierarchy& hierarchy, const std::string& directory) {
  const std::string limit_file = hierarchy.v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const std::string usage_file = hierarchy.v2 ? "/memory.current" : "/memory.usage_in_bytes";
  const std::optional<std::uint64_t> limit = ReadNumber(directory + limit_file);
  if (!limit || *limit >= kNoLimit) return std::nullopt;
  const std::uint64_t usage = ReadNumber(directory + usage_file).value_or(0);
  const std::string stat = directory + "/memory.stat";
  const std::uint64_t droppable = hierarchy.v2
                                      ? ReadField(stat, "inactive_file").value_or(0)
                                      : ReadField(stat, "total_inactive_file")
                                            .value_or(ReadField(stat, "inactive_file").value_or(0));
  const std::uint64_t used = usage > droppable ? usage - droppable : 0;
  return *limit > used ? *limit - used : 0;
}

}  // namespace

std::optional<std::uint64_t> AvailableMemory(const std::string& root) {
  std::optional<std::uint64_t> least;
  auto consider = [&](std::optional<std::uint64_t> bytes) {
    if (bytes) least = least ? std::min(*least, *bytes) : *bytes;
  };
  if (const auto kib = ReadField(root + "/proc/meminfo", "MemAvailable")) consider(*kib * 1024);
  // Where the process's cgroups are does not change while it runs; only
  // what they hold does.
  static const std::vector<Hierarchy> own = MemoryHierarchies("");
  for (const Hierarchy& hierarchy : root.empty() ? own : MemoryHierarchies(root)) {
    for (std::string directory = hierarchy.directory;;) {
      consider(Headroom(hierarchy, directory));
      if (directory.size() <= hierarchy.top.size()) break;
      directory.erase(directory.rfind('/'));
    }
  }
  return least;
}

std::optional<std::uint64_t> AvailableMemory() { return AvailableMemory(""); }

void ExpectMemory(std::uint64_t bytes) {
  // A reading serves the next second's checks of needs well within it: a
  // batch of small files need not read the limits again for each.
  constexpr std::uint64_t kShareOfReading = 4;
  // Never destroyed: workers may outlive main.
  static auto* last = new RecentReadings<int, std::optional<std::uint64_t>>(1);
  const std::optional<std::uint64_t> available = last->Get(
      0, [] { return AvailableMemory(); },
      [bytes](const std::optional<std::uint64_t>& reading) {
        return !reading || bytes <= *reading / kShareOfReading;
      });
  if (available && bytes > *available) ThrowErrno(ENOMEM);
}

}  // namespace hexloom
