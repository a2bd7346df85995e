/*
 * Backs a simulated text element with a UTF-16 value, a read behaviour and a chain of marker
 * stops, all kept behind the element's own mutex. It mirrors derived attributes such as
 * "AXNumberOfCharacters" and "AXSelectedText" onto its node. Parameterised reads reach the element
 * through handlers on the node, which take the mutex and answer from the state. Attribute updates
 * go to the node after that mutex is released.
 */
#include "platform/accessibility/sim/SimTextElement.h"

#include <algorithm>

namespace platform::sim {

namespace {

bool isLineBreakUnit(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

}  // namespace

std::shared_ptr<SimTextElement> SimTextElement::make(AXApplication& app, const std::u16string& role) {
  // The handlers need a shared pointer to the element, so they are installed after construction;
  // the initial empty value and range give the node its text attributes from the start.
  auto element = std::make_shared<SimTextElement>(Key(), app.makeElement(role));
  element->node_->setSettable("AXValue", true);
  element->installHandlers(element);
  element->setValue(u"");
  element->setSelectedRange(ax::Range{0, 0});
  return element;
}

void SimTextElement::installHandlers(const std::shared_ptr<SimTextElement>& self) {
  // The node outlives nothing it does not own: handlers hold the element
  // weakly and fail once it is gone.
  std::weak_ptr<SimTextElement> weak = self;
  // Turns a member read into a handler that answers "invalid element" once the element is gone,
  // instead of the node keeping the element alive.
  auto bind = [weak](ax::Error (SimTextElement::*read)(const ax::Value&, ax::Value&) const) {
    return [weak, read](const ax::Value& parameter, ax::Value& result) {
      auto element = weak.lock();
      return element ? ((*element).*read)(parameter, result) : ax::Error::InvalidUIElement;
    };
  };
  node_->setParameterizedAttribute("AXStringForRange", bind(&SimTextElement::stringForRange));
  node_->setParameterizedAttribute("AXPreviousTextMarkerForTextMarker", bind(&SimTextElement::previousMarker));
  node_->setParameterizedAttribute("AXLineForTextMarker", bind(&SimTextElement::lineForMarker));
  node_->setParameterizedAttribute("AXUIElementForTextMarker", bind(&SimTextElement::elementForMarker));
}

std::u16string SimTextElement::accessibilityTextOf(const State& state) {
  // Example: with line breaks omitted, u"a\r\nb" becomes u"ab", two units.
  if (!state.behaviour.omitsLineBreaks) return state.value;
  std::u16string text;
  text.reserve(state.value.size());
  for (char16_t unit : state.value) {
    if (!isLineBreakUnit(unit)) text.push_back(unit);
  }
  return text;
}

std::u16string SimTextElement::accessibilityText() const {
  std::lock_guard lock(mutex_);
  return accessibilityTextOf(state_);
}

void SimTextElement::setValue(std::u16string value) {
  std::int64_t length = 0;
  {
    std::lock_guard lock(mutex_);
    state_.value = value;
    length = static_cast<std::int64_t>(accessibilityTextOf(state_).size());
  }
  // "AXValue" keeps the line breaks; only the character count follows the text as the reads see
  // it.
  node_->setAttribute("AXValue", ax::Value(std::move(value)));
  node_->setAttribute("AXNumberOfCharacters", ax::Value(length));
}

void SimTextElement::setSelectedRange(ax::Range range) {
  const std::u16string text = accessibilityText();
  const auto size = static_cast<std::int64_t>(text.size());
  // Example: text "hello", range {3, 10}: start 3, length clamped to 2, selected text "lo";
  // "AXSelectedTextRange" still holds {3, 10}.
  const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, size);
  const std::int64_t length = std::clamp<std::int64_t>(range.length, 0, size - start);
  node_->setAttribute("AXSelectedTextRange", ax::Value(range));
  node_->setAttribute("AXSelectedText", ax::Value(text.substr(static_cast<std::size_t>(start),
                                                                static_cast<std::size_t>(length))));
}

void SimTextElement::setStringForRange(StringForRange behaviour) {
  std::int64_t length = 0;
  {
    std::lock_guard lock(mutex_);
    state_.behaviour = behaviour;
    length = static_cast<std::int64_t>(accessibilityTextOf(state_).size());
  }
  // Only the count follows a behaviour change; "AXSelectedText" keeps what it was set from.
  node_->setAttribute("AXNumberOfCharacters", ax::Value(length));
}

void SimTextElement::setMarkerChain(std::vector<MarkerStop> stops) {
  const std::size_t count = stops.size();
  {
    std::lock_guard lock(mutex_);
    state_.stops = std::move(stops);
  }
  // An empty chain has no caret, so the selection attribute goes away.
  if (count == 0) {
    node_->removeAttribute("AXSelectedTextMarkerRange");
    return;
  }
  // The caret is the last stop, as a collapsed range.
  const ax::TextMarker caret = marker(count - 1);
  node_->setAttribute("AXSelectedTextMarkerRange", ax::Value(ax::TextMarkerRange{caret, caret}));
}

ax::TextMarker SimTextElement::marker(std::size_t index) const {
  // Markers carry the owning process and node so stopIndex can reject markers of other elements;
  // the position is the stop index.
  return ax::TextMarker{node_->processIdentifier(), node_->identifier(), static_cast<std::int64_t>(index)};
}

std::optional<std::size_t> SimTextElement::stopIndex(const ax::Value& parameter) const {
  auto marker = parameter.textMarker();
  // Reads the stops, so callers hold the mutex; anything that is not a marker of this element, or
  // lies outside the chain, yields nothing.
  if (!marker || marker->pid != node_->processIdentifier() || marker->owner != node_->identifier()) {
    return std::nullopt;
  }
  if (marker->position < 0 || static_cast<std::size_t>(marker->position) >= state_.stops.size()) return std::nullopt;
  return static_cast<std::size_t>(marker->position);
}

ax::Error SimTextElement::stringForRange(const ax::Value& parameter, ax::Value& result) const {
  auto range = parameter.range();
  // A parameter that is not a range fails before the lock is taken.
  if (!range) return ax::Error::IllegalArgument;
  std::lock_guard lock(mutex_);
  // Large values are read in small windows; only a stripped copy is made.
  std::u16string stripped;
  if (state_.behaviour.omitsLineBreaks) stripped = accessibilityTextOf(state_);
  const std::u16string& text = state_.behaviour.omitsLineBreaks ? stripped : state_.value;
  const auto size = static_cast<std::int64_t>(text.size());
  // Checked without forming location + length, which may not fit.
  if (range->location < 0 || range->length < 0 || range->location > size) return ax::Error::IllegalArgument;
  // Example: text "abcdef", range {4, 5} fails unless the element answers up to the end, which
  // then yields "ef"; a location equal to the size with length 0 yields an empty string.
  if (range->length > size - range->location && !state_.behaviour.answersUpToTheEnd) {
    return ax::Error::IllegalArgument;
  }
  // The limit tests the requested length before clipping, and only after the range checks.
  if (state_.behaviour.failsAbove && range->length > *state_.behaviour.failsAbove) return ax::Error::Failure;
  const std::int64_t length = std::min(range->length, size - range->location);
  std::u16string piece = text.substr(static_cast<std::size_t>(range->location), static_cast<std::size_t>(length));
  if (state_.behaviour.answersAttributedStrings) {
    result = ax::Value(ax::AttributedString{std::move(piece)});
  } else {
    result = ax::Value(std::move(piece));
  }
  return ax::Error::Success;
}

ax::Error SimTextElement::previousMarker(const ax::Value& parameter, ax::Value& result) const {
  std::lock_guard lock(mutex_);
  auto index = stopIndex(parameter);
  if (!index) return ax::Error::IllegalArgument;
  // The first stop has nothing before it.
  if (*index == 0) return ax::Error::NoValue;
  result = ax::Value(marker(*index - 1));
  return ax::Error::Success;
}

ax::Error SimTextElement::lineForMarker(const ax::Value& parameter, ax::Value& result) const {
  std::lock_guard lock(mutex_);
  auto index = stopIndex(parameter);
  if (!index) return ax::Error::IllegalArgument;
  const auto& line = state_.stops[*index].line;
  if (!line) return ax::Error::NoValue;
  result = ax::Value(*line);
  return ax::Error::Success;
}

ax::Error SimTextElement::elementForMarker(const ax::Value& parameter, ax::Value& result) const {
  std::lock_guard lock(mutex_);
  auto index = stopIndex(parameter);
  if (!index) return ax::Error::IllegalArgument;
  const auto& element = state_.stops[*index].element;
  if (!element) return ax::Error::NoValue;
  // Answers a new reference to the stop's element.
  result = ax::Value(element->element());
  return ax::Error::Success;
}

}  // namespace platform::sim
