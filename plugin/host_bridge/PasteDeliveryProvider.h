#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/appkit/PasteboardItemDataProvider.h"
#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace earlink {

// Serves a paste's text only when an application asks the pasteboard for it,
// and tells the paste about the first ask. Called on whatever thread reads
// the pasteboard, possibly more than once.
class PasteDeliveryProvider final : public platform::runtime::Object, public platform::PasteboardItemDataProvider {
 public:
  // The one way to make a provider: with its text and the callback, which runs
  // on the main queue after the first request.
  static std::shared_ptr<PasteDeliveryProvider> make(std::string text, std::function<void()> onFirstRequest);
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  // "pasteboard:item:provideDataForType:"
  void provideDataForType(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                          const std::string& type) override;

  PasteDeliveryProvider(std::shared_ptr<platform::runtime::Class> cls, std::string text,
                        std::function<void()> onFirstRequest);

 private:
  const std::string text_;
  const std::function<void()> onFirstRequest_;
  std::mutex lock_;
  bool hasBeenRequested_ = false;
};

}  // namespace earlink
