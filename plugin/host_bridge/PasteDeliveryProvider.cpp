/*
 * Registers the runtime class "PasteDeliveryProvider", whose only selector is the pasteboard's
 * data request, and forwards it to `provideDataForType`. That method writes the text for whichever
 * type is asked for. On the first request it also posts the paste's callback to the main queue.
 * The first-request flag is guarded by a mutex because reads can arrive on any thread.
 */
#include "plugin/host_bridge/PasteDeliveryProvider.h"

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/foundation/Dispatch.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;

PasteDeliveryProvider::PasteDeliveryProvider(std::shared_ptr<rt::Class> cls, std::string text,
                                             std::function<void()> onFirstRequest)
    : Object(std::move(cls)), text_(std::move(text)), onFirstRequest_(std::move(onFirstRequest)) {}

std::shared_ptr<PasteDeliveryProvider> PasteDeliveryProvider::make(std::string text,
                                                                   std::function<void()> onFirstRequest) {
  return std::make_shared<PasteDeliveryProvider>(runtimeClass(), std::move(text), std::move(onFirstRequest));
}

const std::shared_ptr<rt::Class>& PasteDeliveryProvider::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = [] {
    rt::registerProtocol("NSPasteboardItemDataProvider", {"NSObject"});
    return rt::registerClass({
        .name = "PasteDeliveryProvider",
        .superclass = rt::rootClass(),
        .protocols = {"NSPasteboardItemDataProvider"},
        .methods = {{"pasteboard:item:provideDataForType:",
                     rt::implementationWithBlock([](PasteDeliveryProvider& self, platform::Pasteboard* pasteboard,
                                                    platform::PasteboardItem* item, std::string type) {
                       // A request with a null pasteboard or item is ignored.
                       if (pasteboard && item) self.provideDataForType(*pasteboard, *item, type);
                     }),
                     "v40@0:8@16@24@32"}},
        // Made only with a text and a callback.
        .init = {},
    });
  }();
  return cls;
}

void PasteDeliveryProvider::provideDataForType(platform::Pasteboard&, platform::PasteboardItem& item,
                                               const std::string& type) {
  // Every request is served, not only the first: a clipboard manager may
  // have read first, and the target still needs the text.
  item.setStringForType(text_, type);
  bool alreadyRequested;
  {
    // Testing and setting the flag under the lock means that two readers racing on the first
    // request post the callback only once.
    std::lock_guard lock(lock_);
    alreadyRequested = hasBeenRequested_;
    hasBeenRequested_ = true;
  }
  // The callback is posted rather than called, so it always runs on the main queue, whichever
  // thread read the pasteboard.
  if (!alreadyRequested) platform::Queue::main()->async(onFirstRequest_);
}

}  // namespace earlink
