/*
 * Builds and reads the property-list dictionaries that describe one paired device.
 * makeSPPBridgeDeviceInfo picks a shown name through two fallbacks and writes all three keys, the
 * readers delegate to the plist getters, and deviceInfoWithConnected copies a dictionary and
 * overwrites only the connection flag.
 */
#include "bridge_protocol/SPPBridgeDeviceInfo.h"

namespace earlink::bridge {

namespace {

constexpr std::string_view kUnknownName = "Unknown";

bool hasText(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

}  // namespace

// Example: name "" and address "AA" give shownName "AA"; name and address both missing or empty
// give "Unknown" and an address of "".
SPPBridgeDeviceInfo makeSPPBridgeDeviceInfo(const std::optional<std::string>& name,
                                            const std::optional<std::string>& address, bool isConnected) {
  std::string shownName;
  if (hasText(name)) {
    shownName = *name;
  } else if (hasText(address)) {
    shownName = *address;
  } else {
    shownName = kUnknownName;
  }
  SPPBridgeDeviceInfo info = SPPBridgeDeviceInfo::object();
  info[std::string(SPPBridgeDeviceInfoKey::name)] = shownName;
  // The raw address is stored even when it was also used as the shown name.
  info[std::string(SPPBridgeDeviceInfoKey::address)] = address.value_or(std::string());
  info[std::string(SPPBridgeDeviceInfoKey::isConnected)] = isConnected;
  return info;
}

std::optional<std::string> deviceInfoName(const SPPBridgeDeviceInfo& info) {
  return platform::plist::getString(info, SPPBridgeDeviceInfoKey::name);
}

std::optional<std::string> deviceInfoAddress(const SPPBridgeDeviceInfo& info) {
  return platform::plist::getString(info, SPPBridgeDeviceInfoKey::address);
}

std::optional<bool> deviceInfoIsConnected(const SPPBridgeDeviceInfo& info) {
  return platform::plist::getBool(info, SPPBridgeDeviceInfoKey::isConnected);
}

SPPBridgeDeviceInfo deviceInfoWithConnected(const SPPBridgeDeviceInfo& info, bool isConnected) {
  // A non-dictionary input, such as null or an array, is replaced by an empty dictionary, so the
  // result then holds only "isConnected".
  SPPBridgeDeviceInfo copy = info.is_object() ? info : SPPBridgeDeviceInfo::object();
  copy[std::string(SPPBridgeDeviceInfoKey::isConnected)] = isConnected;
  return copy;
}

}  // namespace earlink::bridge
