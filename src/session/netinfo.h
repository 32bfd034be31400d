// The network adapter address recorded with a login (用户管理.MAC地址): the
// MAC address of the first network interface that is not a loopback and
// has an IP address, as upper-case hex pairs joined by colons.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sb::session {

struct NetInterface {
  std::string name;       // "eth0"
  bool loopback = false;
  bool has_address = false;  // an IPv4 or IPv6 address is assigned
};

// The machine's interfaces in the order the system lists them, each once.
std::vector<NetInterface> ListInterfaces();

// The hardware address of an interface as the system writes it
// ("52:54:00:ab:cd:ef"), from /sys/class/net/<name>/address; "" when
// unknown.
std::string ReadHardwareAddress(const std::string& name);

// The first interface that qualifies and has a hardware address gives the
// result, upper-cased; "" when none does.
std::string FirstMacAddress(const std::vector<NetInterface>& interfaces,
                            const std::function<std::string(const std::string&)>& read_address);

// FirstMacAddress of this machine.
std::string GetIP();

}  // namespace sb::session
