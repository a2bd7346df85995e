#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/quartz/Geometry.h"

// Values that Accessibility attributes carry. Text is UTF-16; positions and
// lengths count UTF-16 units.
namespace platform::ax {

enum class Error {
  Success,
  Failure,
  IllegalArgument,
  InvalidUIElement,
  CannotComplete,
  AttributeUnsupported,
  ParameterizedAttributeUnsupported,
  NoValue,
  APIDisabled,
  NotImplemented,
};

std::string_view errorName(Error error);

struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const Range&) const = default;
};

struct Url {
  std::string absoluteString;
  bool operator==(const Url&) const = default;
};

// Text with attributes; readers here only ever need its plain string.
struct AttributedString {
  std::u16string string;
  bool operator==(const AttributedString&) const = default;
};

// An opaque position in an element's text. Only the application that made
// it can interpret it; callers pass it back unchanged.
struct TextMarker {
  int pid = 0;
  std::uint64_t owner = 0;
  std::int64_t position = 0;
  bool operator==(const TextMarker&) const = default;
};

struct TextMarkerRange {
  TextMarker start;
  TextMarker end;
  bool operator==(const TextMarkerRange&) const = default;
};

class UIElement;

class Value {
 public:
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::u16string text) : storage_(std::move(text)) {}
  Value(const char16_t* text) : storage_(std::u16string(text)) {}
  Value(bool flag) : storage_(flag) {}
  Value(int number) : storage_(static_cast<std::int64_t>(number)) {}
  Value(std::int64_t number) : storage_(number) {}
  Value(double number) : storage_(number) {}
  Value(Range range) : storage_(range) {}
  Value(Url url) : storage_(std::move(url)) {}
  Value(AttributedString text) : storage_(std::move(text)) {}
  Value(TextMarker marker) : storage_(marker) {}
  Value(TextMarkerRange range) : storage_(range) {}
  // Point and size values, such as "AXPosition" and "AXSize", in global
  // coordinates (origin at the top left of the first display).
  Value(Point point) : storage_(point) {}
  Value(Size size) : storage_(size) {}
  Value(std::shared_ptr<UIElement> element) : storage_(std::move(element)) {}
  Value(Array array) : storage_(std::move(array)) {}
  // The slot of a multiple-attribute read whose attribute failed.
  static Value errorSlot(Error error);

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  const std::u16string* string() const { return std::get_if<std::u16string>(&storage_); }
  std::optional<bool> boolean() const;
  // Integers; a whole double reads too, as CFNumber does.
  std::optional<std::int64_t> integer() const;
  std::optional<double> number() const;
  std::optional<Range> range() const;
  const Url* url() const { return std::get_if<Url>(&storage_); }
  const AttributedString* attributedString() const { return std::get_if<AttributedString>(&storage_); }
  std::optional<TextMarker> textMarker() const;
  std::optional<TextMarkerRange> textMarkerRange() const;
  std::optional<Point> point() const;
  std::optional<Size> size() const;
  std::shared_ptr<UIElement> element() const;
  const Array* array() const { return std::get_if<Array>(&storage_); }
  std::optional<Error> error() const;

  // Elements compare by identity (the element they stand for), not by handle.
  bool operator==(const Value& other) const;

  // A copy whose elements are fresh handles with default messaging timeouts,
  // as every read hands out new references.
  Value withFreshHandles() const;

 private:
  struct ErrorSlot {
    Error error;
    bool operator==(const ErrorSlot&) const = default;
  };
  std::variant<std::monostate, std::u16string, bool, std::int64_t, double, Range, Url, AttributedString, TextMarker,
               TextMarkerRange, Point, Size, std::shared_ptr<UIElement>, Array, ErrorSlot>
      storage_;
};

}  // namespace platform::ax
