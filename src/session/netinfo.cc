/*
 * Finds this machine's MAC address. ListInterfaces collects each interface once, with its loopback
 * flag and whether it carries an IP address. ReadHardwareAddress reads an interface's address from
 * sysfs, and FirstMacAddress takes the first interface that qualifies.
 */
#include "session/netinfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace sb::session {

std::vector<NetInterface> ListInterfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // getifaddrs gives one entry per address, so an interface name can repeat; the repeats merge
    // into one entry.
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const NetInterface& n) { return n.name == a->ifa_name; });
    if (it == out.end()) {
      out.push_back({a->ifa_name, (a->ifa_flags & IFF_LOOPBACK) != 0, false});
      it = out.end() - 1;
    }
    // Only IPv4 and IPv6 entries count; link-level entries leave has_address false.
    if (a->ifa_addr &&
        (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6))
      it->has_address = true;
  }
  freeifaddrs(list);
  return out;
}

std::string ReadHardwareAddress(const std::string& name) {
  // Keeps the name a single path component under /sys/class/net.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return "";
  std::ifstream in("/sys/class/net/" + name + "/address");
  std::string line;
  // A missing file gives an empty line.
  std::getline(in, line);
  return line;
}

std::string FirstMacAddress(const std::vector<NetInterface>& interfaces,
                            const std::function<std::string(const std::string&)>& read_address) {
  for (const NetInterface& n : interfaces) {
    if (n.loopback || !n.has_address) continue;
    std::string mac = read_address(n.name);
    while (!mac.empty() && std::isspace(static_cast<unsigned char>(mac.back()))) mac.pop_back();
    if (mac.empty()) continue;
    for (char& c : mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return mac;
  }
  return "";
}

std::string GetIP() { return FirstMacAddress(ListInterfaces(), ReadHardwareAddress); }

}  // namespace sb::session
