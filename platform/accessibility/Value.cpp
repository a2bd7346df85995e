/*
 * Reads typed contents out of an accessibility Value, a variant whose kinds include a boolean, two
 * numeric kinds, ranges, text markers, geometry, an element reference, an array and an error slot.
 * Each accessor returns empty, or null for elements, when the stored kind differs; integer and
 * number convert between the two numeric kinds. Equality and withFreshHandles treat element
 * references by the element they name rather than by pointer, through UIElement::isEqual and
 * freshHandle.
 */
#include "platform/accessibility/Value.h"

#include <cmath>

#include "platform/accessibility/UIElement.h"

namespace platform::ax {

std::string_view errorName(Error error) {
  switch (error) {
    case Error::Success: return "success";
    case Error::Failure: return "failure";
    case Error::IllegalArgument: return "illegal argument";
    case Error::InvalidUIElement: return "invalid element";
    case Error::CannotComplete: return "cannot complete";
    case Error::AttributeUnsupported: return "attribute unsupported";
    case Error::ParameterizedAttributeUnsupported: return "parameterized attribute unsupported";
    case Error::NoValue: return "no value";
    case Error::APIDisabled: return "API disabled";
    case Error::NotImplemented: return "not implemented";
  }
  // Reached only for a value outside the enumerators listed above.
  return "unknown";
}

// An error slot stands for one failed attribute inside an array result, as
// copyMultipleAttributeValues produces without StopOnError.
Value Value::errorSlot(Error error) {
  Value value;
  value.storage_ = ErrorSlot{error};
  return value;
}

std::optional<bool> Value::boolean() const {
  if (const bool* flag = std::get_if<bool>(&storage_)) return *flag;
  return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
  if (const auto* number = std::get_if<std::int64_t>(&storage_)) return *number;
  if (const double* number = std::get_if<double>(&storage_)) {
    // A double becomes an integer only when it is finite, whole and smaller than 9.2e18 in size,
    // which keeps the cast within int64. For example, 42.0 gives 42, while 42.5, NaN and 1e19 give
    // empty.
    if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) < 9.2e18) {
      return static_cast<std::int64_t>(*number);
    }
  }
  return std::nullopt;
}

std::optional<double> Value::number() const {
  // An int64 widens to double; beyond 2^53 the result may be rounded.
  if (const auto* number = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*number);
  if (const double* number = std::get_if<double>(&storage_)) return *number;
  return std::nullopt;
}

std::optional<Range> Value::range() const {
  if (const Range* range = std::get_if<Range>(&storage_)) return *range;
  return std::nullopt;
}

std::optional<TextMarker> Value::textMarker() const {
  if (const TextMarker* marker = std::get_if<TextMarker>(&storage_)) return *marker;
  return std::nullopt;
}

std::optional<TextMarkerRange> Value::textMarkerRange() const {
  if (const TextMarkerRange* range = std::get_if<TextMarkerRange>(&storage_)) return *range;
  return std::nullopt;
}

std::optional<Point> Value::point() const {
  if (const Point* point = std::get_if<Point>(&storage_)) return *point;
  return std::nullopt;
}

std::optional<Size> Value::size() const {
  if (const Size* size = std::get_if<Size>(&storage_)) return *size;
  return std::nullopt;
}

std::shared_ptr<UIElement> Value::element() const {
  if (const auto* element = std::get_if<std::shared_ptr<UIElement>>(&storage_)) return *element;
  return nullptr;
}

std::optional<Error> Value::error() const {
  if (const ErrorSlot* slot = std::get_if<ErrorSlot>(&storage_)) return slot->error;
  return std::nullopt;
}

bool Value::operator==(const Value& other) const {
  const auto* mine = std::get_if<std::shared_ptr<UIElement>>(&storage_);
  const auto* theirs = std::get_if<std::shared_ptr<UIElement>>(&other.storage_);
  // Two element slots compare by pid and node, so separate references to one element are equal.
  // Every other pairing, including element against non-element, uses the variant's own comparison.
  if (mine && theirs) return UIElement::isEqual(*mine, *theirs);
  return storage_ == other.storage_;
}

// Rebuilds the value so that no element reference is shared with the original. Each element,
// including those inside arrays at any depth, becomes a new reference with the default timeout; a
// null element stays null, and every other kind is returned as a copy.
Value Value::withFreshHandles() const {
  if (const auto* element = std::get_if<std::shared_ptr<UIElement>>(&storage_)) {
    return *element ? Value((*element)->freshHandle()) : Value(std::shared_ptr<UIElement>());
  }
  if (const Array* array = std::get_if<Array>(&storage_)) {
    Array copy;
    copy.reserve(array->size());
    for (const Value& entry : *array) copy.push_back(entry.withFreshHandles());
    return Value(std::move(copy));
  }
  return *this;
}

}  // namespace platform::ax
