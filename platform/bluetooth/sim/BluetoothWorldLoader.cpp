/*
 * Turns a JSON description of a simulated Bluetooth world into a BluetoothWorldDescription and
 * installs it in the shared BluetoothWorld. loadFromEnvironment takes a path from the environment,
 * readFile reads that file within a size bound, parse checks it, and apply resets the shared world
 * and adds each device in turn. All parsing goes through StrictObject readers that write into one
 * shared error string, so the first failure is the one kept and every later read is skipped. parse
 * then returns nullopt rather than a partial world.
 */
#include "platform/bluetooth/sim/BluetoothWorldLoader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace platform::sim {
namespace {

// Upper bound in seconds for any delay read from the file; readDelay also rejects negative, NaN
// and infinite values.
constexpr double kMaxDelay = 3600.0;

// Reads one object member by member; the first failure sticks and names the
// member's path, so the log says exactly what was wrong with the file.
class StrictObject {
 public:
  // A value that is not an object fails at once, named by its path or as "document" at the top
  // level, so every later read on this reader is skipped.
  StrictObject(const json::Value& value, std::string path, std::string& error)
      : value_(value), path_(std::move(path)), error_(error) {
    if (!value.is_object()) fail(path_.empty() ? "document" : path_, "not an object");
  }

  // The error string is shared with the caller and with every nested reader, so ok() turns false
  // after a failure anywhere in the document, not only in this object.
  bool ok() const { return error_.empty(); }

  // Every key must be one of `known`.
  void onlyKeys(std::initializer_list<std::string_view> known) {
    if (!ok()) return;
    // Keys are checked before any value is read, so a misspelt key such as "resultCont" is
    // reported instead of silently leaving its default.
    for (const auto& [key, _] : value_.items()) {
      bool found = false;
      for (std::string_view k : known) found = found || k == key;
      if (!found) return fail(at(key), "unknown key");
    }
  }

  const json::Value* find(std::string_view key) const {
    // Returns nullptr once any error is recorded, so every read helper does nothing after the
    // first failure; an absent key also gives nullptr and leaves `out` unchanged.
    return ok() ? plist::member(value_, key) : nullptr;
  }

  void readBool(std::string_view key, bool& out) {
    if (const auto* v = find(key)) {
      if (auto b = plist::asBool(*v)) {
        out = *b;
      } else {
        fail(at(key), "not a boolean");
      }
    }
  }

  void readString(std::string_view key, std::optional<std::string>& out) {
    if (const auto* v = find(key)) {
      if (auto s = plist::asString(*v)) {
        out = std::move(*s);
      } else {
        fail(at(key), "not a string");
      }
    }
  }

  template <typename T>
  void readInteger(std::string_view key, T& out, std::int64_t min, std::int64_t max) {
    if (const auto* v = find(key)) {
      auto i = plist::asInt64(*v);
      // The range is checked in 64 bits before the cast, so with bounds that match T the cast
      // cannot wrap: an mtu of 70000 fails instead of becoming 4464.
      if (!i || *i < min || *i > max) return fail(at(key), "not an integer in range");
      out = static_cast<T>(*i);
    }
  }

  // The stack's statuses: signed, or the unsigned 0xE00002xx form.
  void readStatus(std::string_view key, bluetooth::IOReturn& out) {
    // Starting from the current value keeps it when the key is absent: 0 goes to uint32 and back
    // as 0.
    std::int64_t wide = out;
    readInteger(key, wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max());
    // Going through uint32 maps both spellings to one 32-bit pattern: 3758097084 (0xE00002BC,
    // written in decimal because JSON has no hex) ends up equal to kIOReturnError, and -1 stays
    // -1.
    out = static_cast<bluetooth::IOReturn>(static_cast<std::uint32_t>(wide));
  }

  void readDelay(std::string_view key, double& out) {
    if (const auto* v = find(key)) {
      auto d = plist::asDouble(*v);
      if (!d || !std::isfinite(*d) || *d < 0 || *d > kMaxDelay) return fail(at(key), "not a delay in range");
      out = *d;
    }
  }

  template <typename E>
  void readChoice(std::string_view key, E& out, std::initializer_list<std::pair<std::string_view, E>> choices) {
    if (const auto* v = find(key)) {
      if (auto s = plist::asString(*v)) {
        for (const auto& [name, value] : choices) {
          if (*s == name) {
            out = value;
            return;
          }
        }
      }
      // Reached both when the value is not a string and when it matches no name; matching is
      // exact, so "Inline" is rejected.
      fail(at(key), "not one of the known choices");
    }
  }

  // Builds paths such as devices[0].open.resultCount; at the top level the key stands alone.
  std::string at(std::string_view key) const { return path_.empty() ? std::string(key) : path_ + "." + std::string(key); }
  void fail(const std::string& where, const char* why) {
    // Only the first failure is kept; later calls leave the message unchanged.
    if (ok()) error_ = where + ": " + why;
  }

 private:
  const json::Value& value_;
  const std::string path_;
  std::string& error_;
};

void readOpen(const json::Value& value, const std::string& path, RFCOMMOpenBehaviour& open, std::string& error) {
  StrictObject o(value, path, error);
  o.onlyKeys({"callStatus", "handsBackChannel", "resultHasChannel", "resultStatus", "resultCount", "resultInline",
              "resultDelay", "opens", "mtu"});
  o.readStatus("callStatus", open.callStatus);
  o.readBool("handsBackChannel", open.handsBackChannel);
  o.readBool("resultHasChannel", open.resultHasChannel);
  o.readStatus("resultStatus", open.resultStatus);
  // At most 16 reports per open.
  o.readInteger("resultCount", open.resultCount, 0, 16);
  o.readBool("resultInline", open.resultInline);
  o.readDelay("resultDelay", open.resultDelay);
  o.readBool("opens", open.opens);
  o.readInteger("mtu", open.mtu, 0, std::numeric_limits<std::uint16_t>::max());
}

void readClose(const json::Value& value, const std::string& path, RFCOMMCloseBehaviour& close, std::string& error) {
  StrictObject o(value, path, error);
  o.onlyKeys({"callback", "staysOpen"});
  o.readChoice("callback", close.callback,
               {{"inline", ClosedCallback::Inline}, {"later", ClosedCallback::Later}, {"never", ClosedCallback::Never}});
  o.readBool("staysOpen", close.staysOpen);
}

void readWrite(const json::Value& value, const std::string& path, RFCOMMWriteBehaviour& write, std::string& error) {
  StrictObject o(value, path, error);
  o.onlyKeys({"completion", "refusal"});
  o.readChoice("completion", write.completion,
               {{"immediate", WriteCompletion::Immediate}, {"manual", WriteCompletion::Manual}});
  o.readStatus("refusal", write.refusal);
}

void readPage(const json::Value& value, const std::string& path, PageBehaviour& page, std::string& error) {
  StrictObject o(value, path, error);
  o.onlyKeys({"callStatus", "answers", "delay", "status", "connects"});
  o.readStatus("callStatus", page.callStatus);
  o.readBool("answers", page.answers);
  o.readDelay("delay", page.delay);
  o.readStatus("status", page.status);
  o.readBool("connects", page.connects);
}

void readServiceRecord(const json::Value& value, const std::string& path, ServiceRecordConfig& record,
                       std::string& error) {
  StrictObject o(value, path, error);
  o.onlyKeys({"uuid", "channelID", "channelIDStatus"});
  std::optional<std::string> uuid;
  o.readString("uuid", uuid);
  // Stops before the uuid check when an earlier failure exists, so that earlier failure stays the
  // one reported.
  if (!o.ok()) return;
  auto parsed = uuid ? bluetooth::ServiceUUID::fromString(*uuid) : std::nullopt;
  // Unlike every other member, the uuid is required: an absent one is reported as "missing" and an
  // unparsable one as "not a UUID".
  if (!parsed) return o.fail(o.at("uuid"), uuid ? "not a UUID" : "missing");
  record.uuid = *parsed;
  o.readInteger("channelID", record.channelID, 0, std::numeric_limits<RFCOMMChannelID>::max());
  o.readStatus("channelIDStatus", record.channelIDStatus);
}

// A nested object member, read by `read` when present.
template <typename T, typename Read>
void readNested(StrictObject& o, std::string_view key, T& out, Read read, std::string& error) {
  // Passes the member's path and the shared error string, so a failure inside reads, for example,
  // devices[2].page.delay; once an error exists, find returns nullptr and nothing is read.
  if (const auto* v = o.find(key)) read(*v, o.at(key), out, error);
}

void readDevice(const json::Value& value, const std::string& path, DeviceConfig& device, std::string& error) {
  StrictObject o(value, path, error);
  o.onlyKeys({"name", "address", "connected", "serviceRecords", "echo", "open", "close", "write", "page",
              "closeConnectionStatus"});
  o.readString("name", device.name);
  o.readString("address", device.address);
  o.readBool("connected", device.connected);
  o.readBool("echo", device.echo);
  o.readStatus("closeConnectionStatus", device.closeConnectionStatus);
  if (const auto* records = o.find("serviceRecords")) {
    if (!records->is_array()) return o.fail(o.at("serviceRecords"), "not an array");
    // Stops at the first bad record; that record is still appended, but parse discards the whole
    // description once error is set.
    for (std::size_t i = 0; i < records->size() && error.empty(); ++i) {
      ServiceRecordConfig record;
      readServiceRecord((*records)[i], o.at("serviceRecords") + "[" + std::to_string(i) + "]", record, error);
      device.serviceRecords.push_back(record);
    }
  }
  // Set before the nested write object is read, so that an explicit "manual" there still overrides
  // it.
  device.write.completion = WriteCompletion::Immediate;
  readNested(o, "open", device.open, readOpen, error);
  readNested(o, "close", device.close, readClose, error);
  readNested(o, "write", device.write, readWrite, error);
  readNested(o, "page", device.page, readPage, error);
}

}  // namespace

BluetoothWorldDescription BluetoothWorldLoader::defaultWorld() {
  DeviceConfig earbuds;
  earbuds.name = "Quillpods";
  earbuds.address = "AC-DE-48-00-11-22";
  earbuds.connected = true;
  earbuds.serviceRecords.push_back({*bluetooth::ServiceUUID::fromString(kEarbudsServiceUUID), 1, 0});
  // The first open report comes inside the call, and with echo set, completed writes come back as
  // incoming data.
  earbuds.open.resultInline = true;
  earbuds.write.completion = WriteCompletion::Immediate;
  earbuds.echo = true;
  BluetoothWorldDescription world;
  world.devices.push_back(std::move(earbuds));
  return world;
}

std::optional<BluetoothWorldDescription> BluetoothWorldLoader::parse(std::string_view text, std::string* errorOut) {
  std::string error;
  // Copies the error to the caller, if it asked for one, and returns nullopt; every failure path
  // in parse ends here.
  auto finish = [&]() -> std::optional<BluetoothWorldDescription> {
    if (errorOut) *errorOut = error;
    return std::nullopt;
  };
  auto document = json::parse(text);
  if (!document) {
    error = "not valid JSON";
    return finish();
  }
  BluetoothWorldDescription world;
  StrictObject o(*document, "", error);
  o.onlyKeys({"hostControllerPresent", "poweredOn", "devices"});
  o.readBool("hostControllerPresent", world.hostControllerPresent);
  bool poweredOn = true;
  o.readBool("poweredOn", poweredOn);
  world.powerState = poweredOn ? bluetooth::kPowerStateOn : bluetooth::kPowerStateOff;
  // Top-level members are checked before devices, so an unknown top-level key is reported ahead of
  // any device error.
  if (!o.ok()) return finish();
  const auto* devices = o.find("devices");
  // devices is the only required member; an empty array is accepted and gives a world with no
  // devices.
  if (!devices || !devices->is_array()) {
    error = devices ? "devices: not an array" : "devices: missing";
    return finish();
  }
  for (std::size_t i = 0; i < devices->size() && error.empty(); ++i) {
    DeviceConfig device;
    readDevice((*devices)[i], "devices[" + std::to_string(i) + "]", device, error);
    world.devices.push_back(std::move(device));
  }
  // A failure in any device discards the whole description, so nothing from an invalid file
  // reaches the world.
  if (!error.empty()) return finish();
  return world;
}

std::optional<BluetoothWorldDescription> BluetoothWorldLoader::readFile(const std::string& path,
                                                                       std::string* errorOut) {
  auto failed = [&](std::string why) -> std::optional<BluetoothWorldDescription> {
    if (errorOut) *errorOut = std::move(why);
    return std::nullopt;
  };
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one; the fstat check below then rejects anything that is not a
  // regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failed(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed("not a regular file");
  }
  // Oversize files are rejected before any reading; kMaxFileSize is 1 << 20 bytes.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return failed("larger than the size limit");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return failed(std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after the size check.
    if (text.size() > kMaxFileSize) {
      ::close(fd);
      return failed("larger than the size limit");
    }
  }
  ::close(fd);
  // Parse errors reach the caller through the same errorOut.
  return parse(text, errorOut);
}

void BluetoothWorldLoader::apply(const BluetoothWorldDescription& world) {
  auto& shared = BluetoothWorld::shared();
  // The reset comes first, so devices and registrations from an earlier world do not survive.
  shared.reset();
  shared.setHostControllerPresent(world.hostControllerPresent);
  shared.setPowerState(world.powerState);
  // Devices are added in file order, which becomes the order pairedDevices reports.
  for (const auto& device : world.devices) shared.addPairedDevice(device);
}

void BluetoothWorldLoader::loadFromEnvironment() {
  const char* path = std::getenv(kWorldVariable);
  // An unset or empty variable selects the default earbuds world.
  if (!path || !*path) {
    apply(defaultWorld());
    return;
  }
  std::string error;
  if (auto world = readFile(path, &error)) {
    apply(*world);
    nslog("platform.bluetooth: simulated world from {} ({} devices)", path, world->devices.size());
    return;
  }
  nslog("platform.bluetooth: simulated world file {} rejected ({}); no devices", path, error);
  // An empty description still has a present, powered controller, so the process starts but finds
  // no devices.
  apply(BluetoothWorldDescription{});
}

}  // namespace platform::sim
