/*
 * Registers MacSPPXPCBridge with the runtime as a subclass of SPPBridgeXPCProxy that adds no
 * selectors of its own; its initialiser builds the object through make(), so it carries this
 * class's service name.
 */
#include "SPPBridgeClient/MacSPPXPCBridge.h"

#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& MacSPPXPCBridge::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "MacSPPXPCBridge",
      // Every selector comes from the base class.
      .superclass = SPPBridgeXPCProxy::runtimeClass(),
      .protocols = {},
      .methods = {},
      .init = [] { return std::static_pointer_cast<rt::Object>(make()); },
  });
  return cls;
}

}  // namespace earlink::bridge
