/*
 * Converts a ServiceUUID to and from text or a raw byte span through Uuid, copying Uuid's bytes
 * into a ServiceUUID and returning nullopt whenever Uuid rejects the input.
 */
#include "platform/bluetooth/ServiceUUID.h"

#include "platform/foundation/Uuid.h"

namespace platform::bluetooth {

std::optional<ServiceUUID> ServiceUUID::fromString(std::string_view text) {
  auto uuid = Uuid::fromString(text);
  if (!uuid) return std::nullopt;
  return ServiceUUID{uuid->bytes};
}

std::optional<ServiceUUID> ServiceUUID::withBytes(std::span<const std::uint8_t> bytes) {
  auto uuid = Uuid::withBytes(bytes);
  if (!uuid) return std::nullopt;
  return ServiceUUID{uuid->bytes};
}

std::string ServiceUUID::toString() const { return Uuid{bytes}.uuidString(); }

}  // namespace platform::bluetooth
