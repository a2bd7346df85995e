#pragma once

// The bridge's protocols as the object runtime knows them, so that a class
// adopting one conforms to everything it inherits: SPPBridgeProtocol >
// SPPBridgeSessionProtocol > SPPBridgePagingProtocol >
// SPPBridgeLinkDropProtocol, and the two XPC protocols. Registration is lazy
// (nothing runs while a library loads) and may be repeated; the first one
// counts.
namespace earlink::bridge {

void registerSPPBridgeRuntimeProtocols();

}  // namespace earlink::bridge
