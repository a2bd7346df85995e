#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bluetooth/BluetoothTypes.h"

namespace platform::sim {
class BluetoothWorld;
}

namespace platform::bluetooth {

class Device;
class RFCOMMChannel;


// Channel events. The stack calls them on the run loop of the thread that
// opened the channel (write completions: of the thread that wrote), and
// holds its delegate weakly.
class RFCOMMChannelDelegate {
 public:
  virtual ~RFCOMMChannelDelegate() = default;
  virtual void rfcommChannelOpenComplete(const std::shared_ptr<RFCOMMChannel>& channel, IOReturn status);
  // `data` is valid during the call only.
  virtual void rfcommChannelData(const std::shared_ptr<RFCOMMChannel>& channel, const void* data,
                                 std::size_t length);
  virtual void rfcommChannelClosed(const std::shared_ptr<RFCOMMChannel>& channel);
  // `refcon` is the value handed to writeAsync, given back once per write.
  virtual void rfcommChannelWriteComplete(const std::shared_ptr<RFCOMMChannel>& channel, void* refcon,
                                          IOReturn status);
};

// An RFCOMM channel to a device. One object per open; its identity is stable
// and may serve as a map key. Queries are safe from any thread.
class RFCOMMChannel : public std::enable_shared_from_this<RFCOMMChannel> {
 public:
  bool isOpen() const;
  // 0 when the stack has not negotiated one.
  std::uint16_t getMTU() const;
  RFCOMMChannelID channelID() const;
  std::shared_ptr<Device> device() const;
  std::string description() const;

  // Asks the channel to close; the closed callback may come inline, later or
  // never.
  IOReturn closeChannel();
  // Starts an asynchronous write. The stack reads `data` until the write
  // completes, so the caller keeps it alive until then. Non-zero when the
  // stack refuses to start it (no completion follows).
  IOReturn writeAsync(const void* data, std::uint16_t length, void* refcon);

  // One attachment slot per key: a value that lives as long as the channel
  // (or until replaced). A null value clears the slot.
  void setAssociatedObject(const void* key, std::shared_ptr<void> value);
  std::shared_ptr<void> associatedObject(const void* key) const;

  ~RFCOMMChannel();

 private:
  friend class Device;
  friend class ::platform::sim::BluetoothWorld;
  struct State;

 public:
  // Only the device can name the key.
  class Key {
    Key() = default;
    friend class Device;
  };
  RFCOMMChannel(Key, std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform::bluetooth
