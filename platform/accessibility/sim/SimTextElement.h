#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/Value.h"
#include "platform/accessibility/sim/AXApplication.h"
#include "platform/accessibility/sim/AXNode.h"

namespace platform::sim {

// A text element of a simulated application as editors and web pages
// present it: a value, a selection and a character count, the
// "AXStringForRange" parameterised attribute, and text markers that walk
// back from the caret with a line number and an element per position.
//
// Offsets count in the element's Accessibility text: the value itself, or
// the value without its line breaks for an element that leaves them out (as
// some web editors do). Anything set here can still be overridden on the
// node itself (a lying count, an error for one attribute, ...).
class SimTextElement {
 public:
  struct StringForRange {
    // Offsets and answers leave out the value's line breaks (LF and CR).
    bool omitsLineBreaks = false;
    // Answers attributed strings instead of plain ones.
    bool answersAttributedStrings = false;
    // Requests longer than this fail.
    std::optional<std::int64_t> failsAbove = std::nullopt;
    // A range that starts in the text and runs past its end answers up to
    // the end instead of failing.
    bool answersUpToTheEnd = false;
    bool operator==(const StringForRange&) const = default;
  };
  // One position of the marker chain.
  struct MarkerStop {
    // "AXLineForTextMarker"; none: the read fails.
    std::optional<std::int64_t> line;
    // "AXUIElementForTextMarker"; none: the read fails.
    std::shared_ptr<AXNode> element;
  };

  // A new element of `app` with the given role; it is not placed in any tree.
  static std::shared_ptr<SimTextElement> make(AXApplication& app, const std::u16string& role = u"AXTextArea");

  const std::shared_ptr<AXNode>& node() const { return node_; }

  // Sets "AXValue" (settable) and reports the Accessibility text's length as
  // "AXNumberOfCharacters".
  void setValue(std::u16string value);
  // Sets "AXSelectedTextRange" and "AXSelectedText" (the text of the range,
  // clamped to the Accessibility text).
  void setSelectedRange(ax::Range range);
  void setStringForRange(StringForRange behaviour);
  // Markers for positions 0 … stops.size() - 1; "AXSelectedTextMarkerRange"
  // is the collapsed range at the last one, and each position's previous
  // marker is the one before it (the first has none).
  void setMarkerChain(std::vector<MarkerStop> stops);

  // The text offsets count in.
  std::u16string accessibilityText() const;

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class SimTextElement;
  };
  SimTextElement(Key, std::shared_ptr<AXNode> node) : node_(std::move(node)) {}

 private:
  struct State {
    std::u16string value;
    StringForRange behaviour;
    std::vector<MarkerStop> stops;
  };
  static std::u16string accessibilityTextOf(const State& state);
  // The index of `marker` in the chain when it is one of ours.
  std::optional<std::size_t> stopIndex(const ax::Value& parameter) const;
  ax::Error stringForRange(const ax::Value& parameter, ax::Value& result) const;
  ax::Error previousMarker(const ax::Value& parameter, ax::Value& result) const;
  ax::Error lineForMarker(const ax::Value& parameter, ax::Value& result) const;
  ax::Error elementForMarker(const ax::Value& parameter, ax::Value& result) const;
  void installHandlers(const std::shared_ptr<SimTextElement>& self);
  ax::TextMarker marker(std::size_t index) const;

  const std::shared_ptr<AXNode> node_;
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace platform::sim
