#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::runtime {

class Class;
class Object;

// Every runtime object is owned through a shared pointer, as the host and the
// system hand objects to each other and keep what they retain.
using Id = std::shared_ptr<Object>;

// An instance of a runtime class. C++ classes that the host or the simulated
// frameworks reach by selector derive from it and pass their runtime class to
// this constructor; their behaviour as seen by senders lives in the class's
// method table, not in C++ virtual functions, so that a method replaced at run
// time reaches every instance, also those made before the replacement.
class Object : public std::enable_shared_from_this<Object> {
 public:
  // A null class stands for the root class.
  explicit Object(std::shared_ptr<Class> cls);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Fixed for the object's life.
  const std::shared_ptr<Class>& getClass() const { return class_; }

  // Associated objects: values attached to this object under a key address
  // (usually the address of a private static), held strongly until they are
  // replaced or removed or this object dies. A null value removes the key.
  // Safe from any thread; a released value is destroyed outside the lock, so
  // its destructor may use this object again.
  void setAssociatedObject(const void* key, Id value);
  Id associatedObject(const void* key) const;
  void removeAssociatedObjects();

  // Whether a send of `selector` would be answered. By default: whether the
  // class or a superclass has the method. Objects that forward override it
  // together with forwardingTargetForSelector.
  virtual bool respondsToSelector(std::string_view selector) const;

  // Asked when neither the class nor a superclass has the method: an object
  // to send the message to instead, or null for none (the send then answers
  // nothing). Per-operation delegates use it to hand the callbacks they do
  // not handle themselves to the object that does.
  virtual Id forwardingTargetForSelector(std::string_view selector) const;

 private:
  const std::shared_ptr<Class> class_;
  mutable std::mutex associationsMutex_;
  // Objects carry few associations; a vector beats a map here.
  std::vector<std::pair<const void*, Id>> associations_;
};

}  // namespace platform::runtime
